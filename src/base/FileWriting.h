#pragma once

#include "base/ExtFileStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace relayon {

// Creates or replaces a text file holding one line and CR LF, in the
// system's code page, written to a temporary file and renamed into place.
// Throws EInOutError when the file cannot be written.
void WriteOneLineFile(const QString &fileName, const QString &text);

// Writes `lines`, each ended by CR LF, in the same way.
void WriteTextFile(const QString &fileName, const QStringList &lines);

// Writes `bytes` as they are, in the same way. Where no new file can be
// made beside an existing one, the existing file is written in place.
void WriteFileBytes(const QString &fileName, const QByteArray &bytes);

// Where a write at `fileName` lands: the name itself, or, where it is a
// symbolic link the runner made (settings kept in a dotfiles folder, a
// version file linked into a web folder), the file that link names, so the
// link stays a link. A link of another user's is never followed: in a
// folder others may write (a shared /tmp) it is planted to make a run
// overwrite what it names; that gives ErrnoForeignLink. Returns 0 or the
// errno value.
int ResolveWrittenName(const QString &fileName, QString *written);

// Replaces the file `fileName` with `bytes` in one step: the data goes to
// an unnamed file in the same folder, to the disk, and is then renamed over
// the old name, and the folder is flushed. A kill at any moment leaves the
// old file or the new one, and at most a hidden "."-name-token-".part" file
// with whole content. Writers of one name at once never meet: each has a
// temporary name of its own. The file gets `mode`, or keeps the mode of the
// file it replaces. Links at the name as ResolveWrittenName says. Returns 0
// or the errno value.
int ReplaceFile(const QString &fileName, const QByteArray &bytes, std::optional<mode_t> mode = std::nullopt);

// Makes a new, empty file at `fileName` with exactly `mode`. What had the
// name goes first (a link itself, never what it names), and O_EXCL with
// O_NOFOLLOW refuses whatever takes the name meanwhile. Invalid, with errno
// set, on failure.
TUniqueFd CreateNewFile(const QString &fileName, mode_t mode);

// Opens `fileName` to append to it, made with `mode` when missing. A link
// at the name is replaced by a new file, never followed. Invalid, with
// errno set, on failure.
TUniqueFd OpenForAppend(const QString &fileName, mode_t mode);

// Flushes the folder holding `path` to the disk, so that a rename or a new
// name in it survives a power loss, not only the file's data. Returns 0 or
// the errno value; a file system that cannot flush folders gives EINVAL.
int FlushFolderOf(const QString &path);

} // namespace relayon
