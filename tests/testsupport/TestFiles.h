#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace relayon::test {

// The bytes of a file; empty when it cannot be read, so that a comparison
// with what was expected fails rather than the test stopping.
QByteArray ReadFile(const QString &path);
// The file read as UTF-8; empty when it cannot be read.
QString ReadText(const QString &path);

// Writes `bytes` to `path`, making its folder first; true only when all of
// them are in the file.
[[nodiscard]] bool WriteFile(const QString &path, const QByteArray &bytes);
// The same, and the file gets `permissions` (keys and configs of servers
// that refuse files others may read).
[[nodiscard]] bool WriteFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions);
// For a file the test needs: a fatal failure naming the path when it
// cannot be written.
void WriteFileOrFail(const QString &path, const QByteArray &bytes);

// The names of the files in `folder`, hidden ones too, sorted; no folders.
QStringList FilesIn(const QString &folder);
// Every file below `folder`, hidden ones too, relative to it and sorted;
// empty for a folder that is not there.
QStringList FilesBelow(const QString &folder);

} // namespace relayon::test
