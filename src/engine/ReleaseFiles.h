#pragma once

#include "engine/ReleaseState.h"
#include "tasks/CopyTask.h"

#include <QList>
#include <QString>

#include <optional>

namespace relayon {

enum class TReleaseFileKind { Setup, Checksum, Signature, VersionInfo, Location, Additional, ChecksumList, Page };

// One file a target receives: where it lies, the name it gets there and
// the status line that announces it.
struct TReleaseFile {
    TReleaseFileKind kind;
    QString source;
    QString targetName;
    QString status;

    // Sent only when the setup itself arrived; additional files go anyway.
    bool followsSetup() const { return kind != TReleaseFileKind::Setup && kind != TReleaseFileKind::Additional; }
    // The version files tell update checks that a release is there: they
    // go only after every other file of the release arrived.
    bool announcesRelease() const { return kind == TReleaseFileKind::VersionInfo || kind == TReleaseFileKind::Location; }
};

// What a release sends to one target, in the order it is sent: the setup,
// both checksum files when they were written, the signature when it was
// made, every additional file (with the task's prefix where asked for),
// the checksum lists and the list's signature when they were made (after
// every file they name), and last the version files for a target marked
// for them.
QList<TReleaseFile> ReleaseFilesFor(const CopyTask &task, const TReleaseState &state, bool versionFiles);

// The first name that the task's fields would give a file on a target and
// that is no plain file name (IsPlainFileName): the project prefix when a
// file is marked for it, the versioned setup with its checksum, signature
// and list names, the additional files, the version files and the pages.
// None when every name stays inside the folder it is written to.
std::optional<QString> FirstNameOutsideFolder(const CopyTask &task);

// The name a file has in the target folder while it arrives: hidden, and
// never taken for a release by a download page or the clean-up;
// ".<name>.<run token>.part".
QString TemporaryName(const QString &name, const QString &runToken);
bool IsTemporaryName(const QString &name);
// A fresh token for TemporaryName(), one per run.
QString NewRunToken();
// The name a file in transit is meant to take ("" for any other name).
QString TransferTarget(const QString &temporaryName);
// A run that was killed leaves its file in transit behind. One that nobody
// wrote to for this long belongs to no run any more.
inline constexpr qint64 kStaleTransferSeconds = 24 * 60 * 60;

// A generated page, sent on its own.
TReleaseFile PageFile(const QString &page);

} // namespace relayon
