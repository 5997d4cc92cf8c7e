#pragma once

#include <QString>

namespace relayon::sftp {

// A remote path may hold anything but NUL, which would end it early on the
// server's side.
bool IsSendablePath(const QString &path);

// A name of a listing that may be acted on: one path component without
// control characters. A server that lists "a/b", a name with ESC or a line
// break in it, is not followed.
bool IsSafeEntryName(const QString &name);

// "." and "..": in every listing, never an entry of its own.
bool IsDotName(const QString &name);

} // namespace relayon::sftp
