#pragma once

#include <QString>

namespace relayon {

// Path texts with "/" as the only delimiter. Only `ExpandPath` looks at the
// process (its current folder); none of them touches the disk.

// Empty stays empty; otherwise exactly one trailing "/".
QString AddTrailingDelimiter(const QString &path);

// True when the name begins with "/".
bool IsAbsolutePath(const QString &name);

// The name when absolute, otherwise below `baseFolder`.
QString MakeAbsolutePath(const QString &baseFolder, const QString &name);

// The name when absolute, otherwise resolved against the current folder
// with "." and ".." taken out.
QString ExpandPath(const QString &name);

// Appends "." and `defaultExt` when the name has no "." at all, then puts
// `defaultFolder` in front unless the name is absolute or the folder empty.
QString AddPathAndExt(const QString &defaultFolder, const QString &name, const QString &defaultExt);

// "/a/b/" and "/a/b" give "/a"; "/a" gives "/" (the root); a name without
// any "/" is returned whole.
QString ParentDir(const QString &path);

// For display: a path of `limit` characters or more loses the folders
// nearest the file name, as few whole ones as needed, to "..."
// ("/home/ann/src/app/main.cpp" to "/home/ann/.../main.cpp"). If even
// "/.../main.cpp" is too long, it is "..." and the last limit - 3 characters.
QString ShortenPath(const QString &path, qsizetype limit);

// False for "." and "..".
bool IsRealDirName(const QString &name);

// Paths need no extended-length form here, so the path comes back unchanged.
QString MakeLongPath(const QString &path);

} // namespace relayon
