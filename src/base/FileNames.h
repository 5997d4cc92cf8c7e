#pragma once

#include <QString>

namespace relayon {

// Name functions on the text only; none of them touches the disk. The
// extension is the text after the last "." behind the last "/".

QString GetExt(const QString &name);
QString RemoveExt(const QString &name);
// An empty name stays empty; a leading "." of `ext` is dropped, so "md5"
// and ".md5" act alike; an empty `ext` only removes the extension.
QString NewExt(const QString &name, const QString &ext);

enum class AddExtMode {
    KeepIfPresent = 0, // unchanged when the name has this extension already
    Replace = 1,       // NewExt
    Append = 2,        // "a.exe" + "sig" gives "a.exe.sig"
};
QString AddExt(const QString &name, const QString &ext, AddExtMode mode);

// "dir/Setup.exe" with "-4.7" gives "dir/Setup-4.7.exe".
QString InsertNameSuffix(const QString &name, const QString &suffix);

// Whether `name` names a file inside a folder and nothing else: not empty,
// not "." or "..", and without "/", a backslash (a folder's delimiter on
// Windows servers and shares) or NUL.
bool IsPlainFileName(const QString &name);

} // namespace relayon
