/*
 * Checks how numeric error codes become readable messages. CopyErrorText takes a packed code apart
 * and adds up to two names, while SystemErrorText adds the hexadecimal code to the text of
 * SysErrorMessage. The tables cover codes with unknown parts too, which must still give a usable
 * text.
 */
#include "base/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(ErrorCodes, CopyErrorTextDecoratesClassMessageNamesAndAction)
{
    struct Case {
        int code;
        QString first;
        QString second;
        QString expected;
    };
    // The low byte selects the message, the next hex digit the class and the one above it the
    // action. 0x1304 is thus action 1 (Copy), class 3 (Error(2)) and message 04. An unknown class
    // or action is left out, while an unknown message shows the whole code in eight digits. The
    // second name appears only along with a first one, and names are inserted literally, even with
    // % signs in them.
    const std::vector<Case> cases = {
        {0x102, {}, {}, u"Error - Could not open file"_s},
        {0x304, {}, {}, u"Error(2) - Could not read from file"_s},
        {0x80, {}, {}, u"Terminated by user"_s},
        {0x1C8, {}, {}, u"Error - Unknown error code ($000001C8)"_s},
        {0x128, {}, {}, u"Error - Unknown error code ($00000128)"_s},
        {-1, {}, {}, u"Unknown error code ($FFFFFFFF)"_s},
        {0x1119, {}, {}, u"Error - Could not write to FTP (-> Copy)"_s},
        {0x111A, {}, {}, u"Error - Could not connect to FTP server (-> Copy)"_s},
        {0x7126, {}, {}, u"Error - Error deleting file (-> Unzip)"_s},
        {0x8126, {}, {}, u"Error - Error deleting file"_s},     // no action 8
        {0x426, {}, {}, u"Error deleting file"_s},              // no class 4
        {0x1100, {}, {}, u"Success (-> Copy)"_s},               // message 0: the system's text, no class
        {0x215, u"a.exe"_s, {}, u"Warning - Size mismatch: \"a.exe\""_s},
        {0x11E, u"a.exe"_s, u"b.exe"_s, u"Error - Different content: \"a.exe\" (b.exe)"_s},
        {0x5101, u"a.exe"_s, {}, u"Error - Could not create file: \"a.exe\" (-> Encrypt)"_s},
        {0x1304, u"a"_s, u"b"_s, u"Error(2) - Could not read from file: \"a\" (b) (-> Copy)"_s},
        {0x10E, {}, u"ignored without a first name"_s, u"Error - File not found"_s},
        {0x10E, u"100%s %d"_s, {}, u"Error - File not found: \"100%s %d\""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CopyErrorText(c.code, c.first, c.second), c.expected) << std::hex << c.code;
}

TEST(ErrorCodes, SystemErrorTextIsTheTrimmedSystemTextAndTheCode)
{
    EXPECT_EQ(SystemErrorText(ENOENT), u"No such file or directory (0x00000002)"_s);
    EXPECT_EQ(SystemErrorText(ENOSPC), u"No space left on device (0x0000001C)"_s);
    // The code is printed as an unsigned 32-bit number, so -1 becomes FFFFFFFF.
    EXPECT_EQ(SystemErrorText(-1), SysErrorMessage(-1) + u" (0xFFFFFFFF)"_s);
    for (const int code : {0, EACCES, EIO, 123456}) {
        const QString text = SysErrorMessage(code);
        // Stops here on an empty text, because back() needs at least one character.
        ASSERT_FALSE(text.isEmpty()) << code;
        EXPECT_FALSE(text.back().isSpace() || text.back() == u'.') << text.toStdString();
    }
}
