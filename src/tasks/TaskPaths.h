#pragma once

#include <QString>

namespace relayon {

// Paths in a task file are stored relative to the task file's folder, so a
// task moves with its release tree.

// `fullPath` relative to `taskDir` ("a/b/"), with "../" for each folder
// level of `taskDir` that the path does not share. An empty path stays
// empty; a path that is not absolute is written as it is.
QString MakeTaskRelative(const QString &taskDir, const QString &fullPath);

// A stored value back to a full path. An absolute path is taken unchanged,
// and so is a Windows path with a drive letter or a leading "\" (it names
// nothing here, but is not mangled either). Anything else is relative to
// `taskDir`; a "\" in it counts as "/", so task files made on Windows keep
// their relative paths.
QString ResolveTaskRelative(const QString &taskDir, const QString &stored);

// A stored value as it is held: a relative path with "\" read as "/", for
// the values that stay relative (target folders, key files); anything
// else unchanged, as in ResolveTaskRelative.
QString PathFromTaskFile(const QString &stored);

// A folder on an FTP server as stored: every "\" is a "/". A server path
// has no drive, so even a leading "\" can only be a delimiter typed on
// Windows.
QString RemotePathFromTaskFile(const QString &stored);

// The run log of a task: beside its file ("<task>.log") once the task has
// one; empty for a task that was never saved.
QString TaskLogFile(const QString &taskName);

// Folder of a file path with a trailing "/".
QString FolderWithDelimiter(const QString &filePath);

} // namespace relayon
