#pragma once

// The file-level building blocks of a release run. This header brings the
// whole module: error codes, safe formatting, file streams, time stamps and
// path texts.

#include "base/ErrorCodes.h"
#include "base/ExtFileStream.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"

#include <QChar>
#include <QDateTime>
#include <QString>

namespace relayon {

struct TFileData {
    quint32 Attributes = 0; // st_mode: file type and permission bits
    TFileTime CreationTime; // always null: POSIX keeps no creation time
    TFileTime LastAccessTime;
    TFileTime LastWriteTime;
    qint64 Size = 0;
};

// 0 and the entry's data, or the errno value. With `followLinks` a link
// stands for its final target, so a dangling link gives ENOENT; without,
// the link itself is described.
int GetFileData(const QString &name, TFileData &data, bool followLinks);

// Links followed; null when the file cannot be read.
TFileTime GetFileLastWrite(const QString &name);
// Links followed; 0 when the file cannot be read (a missing file has size 0).
qint64 GetFileSize64(const QString &name);

// True for an existing entry that is not a folder (links followed).
bool LongFileExists(const QString &name);
// The modification time in local time, or `defaultAge` when it cannot be read.
QDateTime LongFileAge(const QString &name, const QDateTime &defaultAge);
// For a folder named where a file is meant (links followed), the reason it
// cannot be copied; empty for anything else.
QString FolderAsFileError(const QString &name);

// Hard links, symbolic links and different spellings of one path all lead
// to the same device and inode. A name equals itself even when missing.
bool SameFile(const QString &a, const QString &b);

inline constexpr qint64 CopyBufferSize = 256 * 1024;

// Whether a copy waits for its data to reach the disk before it takes its
// name. A published file must (a crash must never leave a release of zeros
// under its name); a working copy that every run makes anew need not, and
// the kernel writes it back while the run goes on.
enum class TCopyFlush { ToDisk, Cached };

// Copies `source` to `dest` and gives the copy the source's modification
// time (dated now if it lies more than a day ahead) and the permission bits
// `attributes` (the source's when negative). Returns at once, touching
// nothing, when both names denote the same file. Every failure raises one
// `ECopyError` whose code is an errno value: ENOENT for a missing source or
// an empty destination name, ENOSPC for a write the file system cut short.
// The copy is written to a hidden temporary file beside `dest` and renamed
// over it when whole: whatever was at `dest` (a write-protected file, a
// link) is replaced, never written through, and a failed transfer leaves
// `dest` as it was and no temporary file; the copy reached the disk before
// the rename. A copy whose time or permissions could not be set still
// replaces `dest`. At most one buffer of `bufferSize` bytes is held (a
// size below 1 means `CopyBufferSize`).
void CopyFileWithTime(const QString &source, const QString &dest, int attributes = -1,
                      qint64 bufferSize = CopyBufferSize);
// The same copy, made under `tempName` in the destination's folder (a
// name, no path) so that what a broken run leaves there is known and
// taken away by the next copy: a file or a link of that name is removed
// first, never followed. The copy is on the disk (fsync) and has the
// source's size before it takes the destination's name (on the disk only
// with `TCopyFlush::ToDisk`). An empty `tempName` stands for a fresh random
// one.
void CopyFileVia(const QString &source, const QString &dest, const QString &tempName, int attributes = -1,
                 qint64 bufferSize = CopyBufferSize, TCopyFlush flush = TCopyFlush::ToDisk);

// "999 B", "1.50 kB", "15.0 MiB", "5000.00 GB": SI units (1000) or binary
// ones (1024), at most GB/GiB. A null `decimalSeparator` means the one of
// the system's regional settings.
QString SizeToStr(qint64 size, bool siUnits, QChar decimalSeparator = QChar());

} // namespace relayon
