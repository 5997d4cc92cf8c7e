#pragma once

#include "engine/ReleaseState.h"
#include "engine/RunReporter.h"
#include "tasks/CopyTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace relayon {

// The text of a release's checksum lists: one line for every file that
// each target receives (the setup, its signature, the additional files),
// under the name it has there, so "sha256sum -c" / "md5sum -c" pass in any
// target folder. The version files go only to some targets and the .md5 /
// .sha256 files only repeat the setup's digest, so neither is listed.
struct TChecksumLists {
    QByteArray sha256;
    QByteArray md5;         // empty unless the task writes MD5 files
    QStringList unreadable; // target names left out: their source could not be read
};

// Uses the release's digests from the checksum step; reads the other files.
TChecksumLists ChecksumListsFor(const CopyTask &task, const TReleaseState &state);

// One line as sha256sum and md5sum write it in text mode: "<hex>  <name>\n";
// a name with a backslash or a line break is escaped and the line begins
// with a backslash.
QByteArray ChecksumListLine(const QString &hex, const QString &name);

// Writes "<release>.sha256sums" (and "<release>.md5sums" with the MD5
// files) beside the release file's name, in the preview folder in a
// simulation, and sets them in `state`. Needs the release's digests.
void WriteChecksumLists(TRunReporter &reporter, const CopyTask &task, TReleaseState &state);

} // namespace relayon
