#pragma once

#include "engine/ReleaseState.h"
#include "tasks/CopyTask.h"

#include <QList>
#include <QSet>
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
    // The checksum lists (and the list's signature) vouch for the files
    // they name, the version files for the whole release: each goes only
    // when every file before it arrived on that target.
    bool vouchesForOthers() const { return kind == TReleaseFileKind::ChecksumList || announcesRelease(); }
    // The location file is the author's to keep or not.
    bool isOptional() const { return kind == TReleaseFileKind::Location; }
};

// The rule every kind of target applies to its files, in the order they
// are sent: what refers to the setup goes only where the setup arrived;
// what vouches for others only when every file before it arrived (the log
// says once per kind why it was held back); an optional file that is not
// there is skipped, neither sent nor counted, with one line.
class TPublishingOrder {
public:
    explicit TPublishingOrder(const QList<TReleaseFile> &files);
    // Whether `file` is to be sent now; `line` gets what to log instead
    // when it is not ("" for nothing).
    bool admits(const TReleaseFile &file, QString &line);
    void sent(const TReleaseFile &file, bool arrived);
    // Nothing more is sent; the files that vouch for others still say so.
    void cancel();
    // Every file that was to go arrived.
    bool whole() const { return m_whole; }

private:
    bool m_hasSetup = false;
    bool m_setupArrived = false;
    bool m_whole = true;
    bool m_cancelled = false;
    QSet<QString> m_told;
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
