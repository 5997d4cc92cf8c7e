#pragma once

#include "engine/ReleaseState.h"
#include "tasks/CopyTask.h"

#include <QList>
#include <QString>

namespace relayon {

enum class TReleaseFileKind { Setup, Checksum, Signature, VersionInfo, Location, Additional, Page };

// One file a target receives: where it lies, the name it gets there and
// the status line that announces it.
struct TReleaseFile {
    TReleaseFileKind kind;
    QString source;
    QString targetName;
    QString status;

    // Sent only when the setup itself arrived; additional files go anyway.
    bool followsSetup() const { return kind != TReleaseFileKind::Setup && kind != TReleaseFileKind::Additional; }
};

// What a release sends to one target, in the order it is sent: the setup,
// both checksum files when they were written, the signature when it was
// made, the version files for a target marked for them, then every
// additional file (with the task's prefix where asked for).
QList<TReleaseFile> ReleaseFilesFor(const CopyTask &task, const TReleaseState &state, bool versionFiles);

// A generated page, sent on its own.
TReleaseFile PageFile(const QString &page);

} // namespace relayon
