#include "base/ErrorCodes.h"

#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Each text is spelled out at its tx() call so that the catalogue tools
// find it. Numbers without a text give an empty string.
QString messageText(int number)
{
    // The literals match the Err constants of the header, so a new message number needs a constant
    // there and a case here. Without the case, message() treats the number as unknown.
    switch (number) {
    case 1: return tx("Could not create file");
    case 2: return tx("Could not open file");
    case 3: return tx("Could not close file");
    case 4: return tx("Could not read from file");
    case 5: return tx("Could not write to file");
    case 6: return tx("Attributes could not be set");
    case 7: return tx("Low disk space");
    case 8: return tx("Illegal file header");
    case 9: return tx("Corrupt file");
    case 10: return tx("Encryption failed");
    case 11: return tx("Decryption failed");
    case 12: return tx("Verification failed");
    case 13: return tx("Path too long");
    case 14: return tx("File not found");
    case 15: return tx("Timestamp could not be set");
    case 16: return tx("Error copying document summary");
    case 17: return tx("Timeout error on copying file");
    case 18: return tx("Undefined stream");
    case 19: return tx("Permissions could not be copied");
    case 20: return tx("File already exists");
    case 21: return tx("Size mismatch");
    case 22: return tx("Could not open destination file for verification");
    case 23: return tx("Could not create directory");
    case 24: return tx("Could not read from FTP");
    case 25: return tx("Could not write to FTP");
    case 26: return tx("Could not connect to FTP server");
    case 27: return tx("FTP connection was closed by server");
    case 28: return tx("Could not open FTP data connection");
    case 29: return tx("Timeout error on copying file via FTP");
    case 30: return tx("Different content");
    case 31: return tx("Error creating new zip segment");
    case 32: return tx("Illegal zip signature");
    case 33: return tx("Could not extract file");
    case 34: return tx("Unsupported file format");
    case 35: return tx("Could not rename temporary file");
    case 36: return tx("Error reading next zip segment");
    case 37: return tx("Error copying alternate data streams");
    case 38: return tx("Error deleting file");
    case 39: return tx("The name has a character that the FTP server's character set lacks");
    case ErrUserBreak: return tx("Terminated by user");
    default: return {};
    }
}

QString classText(int code)
{
    // The class is a value within the masked bits, not a set of flags: 0x300 is a class of its
    // own, not error and warning together. Class 0 gives no prefix.
    switch (code & ErrClassMask) {
    case ErrClassError: return tx("Error - ");
    case ErrClassWarning: return tx("Warning - ");
    case ErrClassError2: return tx("Error(2) - ");
    default: return {};
    }
}

QString actionText(int code)
{
    switch (code & ErrActionMask) {
    case ErrActionCopy: return tx("Copy");
    case ErrActionGzip: return tx("gzip");
    case ErrActionGunzip: return tx("gunzip");
    case ErrActionZip: return tx("Zip");
    case ErrActionEncrypt: return tx("Encrypt");
    case ErrActionDecrypt: return tx("Decrypt");
    case ErrActionUnzip: return tx("Unzip");
    default: return {};
    }
}

QString message(int code)
{
    // Number 0 takes the system's text for success, and any class bits are then ignored.
    const int number = code & ErrMessageMask;
    if (number == 0)
        return SysErrorMessage(0);
    const QString text = messageText(number);
    if (!text.isEmpty())
        return classText(code) + text;
    // The whole code is shown, not just its number, so class and action stay visible: 0x1150 has
    // number 0x50, which has no text, and gives "Error - Unknown error code ($00001150)".
    return classText(code) + SafeFormat(tx("Unknown error code ($%.8x)"), {code});
}

// GNU and XSI strerror_r differ in their result; both overloads are needed
// so that either library compiles.
[[maybe_unused]] const char *errorString(const char *gnuResult, const char *)
{
    // The GNU version may return a pointer to a constant text and leave the buffer untouched, so
    // its result must be used and not the buffer.
    return gnuResult;
}

// The XSI version returns a status and writes to the buffer. On failure the empty text makes
// SystemErrorText fall back to the bare number.
[[maybe_unused]] const char *errorString(int xsiResult, const char *buffer)
{
    return xsiResult == 0 ? buffer : "";
}

} // namespace

QString CopyErrorText(int code, const QString &firstName, const QString &secondName)
{
    // For 0x4209 and "a.zip" the number is 9, the class 0x200 and the action 0x4000, which gives:
    // Warning - Corrupt file: "a.zip" (-> Zip).
    const QString text = message(code);
    const QString action = actionText(code);
    // Without a first name the second one is ignored, and only the action can be added.
    if (firstName.isEmpty())
        return action.isEmpty() ? text : text + u" (-> "_s + action + u')';
    // The names go in as arguments and the message is joined outside the format, so a percent sign
    // in either is not read as a format directive.
    if (action.isEmpty()) {
        if (secondName.isEmpty())
            return text + SafeFormat(u": \"%s\""_s, {firstName});
        return text + SafeFormat(u": \"%s\" (%s)"_s, {firstName, secondName});
    }
    if (secondName.isEmpty())
        return text + SafeFormat(u": \"%s\" (-> %s)"_s, {firstName, action});
    return text + SafeFormat(u": \"%s\" (%s) (-> %s)"_s, {firstName, secondName, action});
}

QString SysErrorMessage(int code)
{
    if (code == ErrnoForeignLink)
        return tx("The name is a symbolic link of another user's, which is never written through");
    char buffer[256] = {};
    QString text = platform::decodeSystem(errorString(::strerror_r(code, buffer, sizeof buffer), buffer));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

QString SystemErrorText(int code)
{
    const QString text = SysErrorMessage(code);
    // An empty text would leave just a bracketed number, so the words "Error code" take its place.
    if (text.isEmpty())
        return tx("Error code") + SafeFormat(u" = 0x%.8x"_s, {code});
    return text + SafeFormat(u" (0x%.8x)"_s, {code});
}

} // namespace relayon
