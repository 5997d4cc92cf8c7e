// base/: general helpers every layer shares: error codes, safe formatting,
// file names, paths and times, copying, atomic writes, text files,
// processes, console text. May use platform/ only.

#pragma once

#include <QString>

namespace relayon {

// Error codes of the copy and upload machinery. The low 16 bits of an int
// hold a message number (bits 0 to 7), a class (bits 8 to 11) and an
// action (bits 12 to 15); 0 is success. 0x1119 is the class "Error - ",
// message 25 "Could not write to FTP" and the action "Copy".

inline constexpr int ErrMessageMask = 0x00FF;
inline constexpr int ErrClassMask = 0x0F00;
inline constexpr int ErrActionMask = 0xF000;

// Classes.
inline constexpr int ErrClassError = 0x100;
inline constexpr int ErrClassWarning = 0x200;
inline constexpr int ErrClassError2 = 0x300; // the second file of a pair

// Actions.
inline constexpr int ErrActionCopy = 0x1000;
inline constexpr int ErrActionGzip = 0x2000;
inline constexpr int ErrActionGunzip = 0x3000;
inline constexpr int ErrActionZip = 0x4000;
inline constexpr int ErrActionEncrypt = 0x5000;
inline constexpr int ErrActionDecrypt = 0x6000;
inline constexpr int ErrActionUnzip = 0x7000;

// Message numbers.
inline constexpr int ErrCreate = 1;
inline constexpr int ErrOpen = 2;
inline constexpr int ErrClose = 3;
inline constexpr int ErrRead = 4;
inline constexpr int ErrWrite = 5;
inline constexpr int ErrAttributes = 6;
inline constexpr int ErrLowDiskSpace = 7;
inline constexpr int ErrFileHeader = 8;
inline constexpr int ErrCorruptFile = 9;
inline constexpr int ErrEncrypt = 10;
inline constexpr int ErrDecrypt = 11;
inline constexpr int ErrVerify = 12;
inline constexpr int ErrPathTooLong = 13;
inline constexpr int ErrFileNotFound = 14;
inline constexpr int ErrTimestamp = 15;
inline constexpr int ErrSummary = 16;
inline constexpr int ErrCopyTimeout = 17;
inline constexpr int ErrNoStream = 18;
inline constexpr int ErrPermissions = 19;
inline constexpr int ErrFileExists = 20;
inline constexpr int ErrSizeMismatch = 21;
inline constexpr int ErrVerifyOpen = 22;
inline constexpr int ErrCreateDir = 23;
inline constexpr int ErrFtpRead = 24;
inline constexpr int ErrFtpWrite = 25;
inline constexpr int ErrFtpConnect = 26;
inline constexpr int ErrFtpClosed = 27;
inline constexpr int ErrFtpData = 28;
inline constexpr int ErrFtpTimeout = 29;
inline constexpr int ErrContent = 30;
inline constexpr int ErrZipSegment = 31;
inline constexpr int ErrZipSignature = 32;
inline constexpr int ErrExtract = 33;
inline constexpr int ErrFileFormat = 34;
inline constexpr int ErrRename = 35;
inline constexpr int ErrNextSegment = 36;
inline constexpr int ErrAltStreams = 37;
inline constexpr int ErrDelete = 38;
inline constexpr int ErrFtpCharset = 39;
inline constexpr int ErrUserBreak = 128;

// The text of an error code, decorated with the file names and the action
// when given: "Error - Could not open file: \"a\" (b) (-> Copy)". Any int is
// accepted; an unknown message number shows the whole code in hex.
QString CopyErrorText(int code, const QString &firstName = {}, const QString &secondName = {});

// Not an errno value of the system: a write refused because its name is a
// symbolic link that another user made (see ReplaceFile).
inline constexpr int ErrnoForeignLink = 0x10001;

// The system's text for an errno value, without trailing blanks, line
// breaks and periods ("No such file or directory"); also for
// ErrnoForeignLink.
QString SysErrorMessage(int code);

// `SysErrorMessage` followed by the code: "Permission denied (0x0000000D)".
QString SystemErrorText(int code);

} // namespace relayon
