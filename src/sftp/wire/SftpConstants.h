#pragma once

#include <QtGlobal>

// The numbers of version 3 of the file transfer protocol, as they go on the
// wire.
namespace relayon::sftp {

inline constexpr quint32 kSftpVersion = 3;

enum class TSftpPacketType : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

namespace fx {
inline constexpr quint32 Ok = 0;
inline constexpr quint32 Eof = 1;
inline constexpr quint32 NoSuchFile = 2;
inline constexpr quint32 PermissionDenied = 3;
inline constexpr quint32 Failure = 4;
inline constexpr quint32 BadMessage = 5;
inline constexpr quint32 NoConnection = 6;
inline constexpr quint32 ConnectionLost = 7;
inline constexpr quint32 OpUnsupported = 8;
} // namespace fx

namespace attr {
inline constexpr quint32 Size = 0x00000001;
inline constexpr quint32 UidGid = 0x00000002;
inline constexpr quint32 Permissions = 0x00000004;
inline constexpr quint32 AcModTime = 0x00000008;
inline constexpr quint32 Extended = 0x80000000;
} // namespace attr

namespace openflag {
inline constexpr quint32 Read = 0x00000001;
inline constexpr quint32 Write = 0x00000002;
inline constexpr quint32 Append = 0x00000004;
inline constexpr quint32 Create = 0x00000008;
inline constexpr quint32 Truncate = 0x00000010;
inline constexpr quint32 Exclusive = 0x00000020;
} // namespace openflag

// The extensions of OpenSSH's server this layer uses.
namespace ext {
inline constexpr char PosixRename[] = "posix-rename@openssh.com";
inline constexpr char Fsync[] = "fsync@openssh.com";
inline constexpr char StatVfs[] = "statvfs@openssh.com";
inline constexpr char Limits[] = "limits@openssh.com";
} // namespace ext

} // namespace relayon::sftp
