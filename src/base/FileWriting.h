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

// Replaces the file `fileName` with `bytes` in one step: the data goes to
// an unnamed file in the same folder, to the disk, and is then renamed over
// the old name, and the folder is flushed. A kill at any moment leaves the
// old file or the new one, and at most one hidden "."-name-".part" file with
// whole content, which the next save replaces. The file gets `mode`, or
// keeps the mode of the file it replaces. A symbolic link at the name is
// never written through, whoever made it: in a folder others may write it
// can be planted to make a run overwrite what it names. The link itself is
// replaced by the file (a folder with the sticky bit refuses that for
// another user's link: EPERM). Returns 0 or the errno value.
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
