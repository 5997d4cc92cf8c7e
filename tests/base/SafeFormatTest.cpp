/*
 * Checks a printf-like formatter with two tables: formats that fit their arguments, and
 * mismatches, which give back "Format error: " and the format itself. An argument keeps its kind,
 * so a wrong specifier is noticed instead of misread.
 */
#include "base/SafeFormat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using relayon::SafeFormat;
using relayon::TFormatArg;

namespace {

// Shared by both tables; the mismatch rows leave expected out because that text is built from the
// format.
struct FormatCase {
    QString format;
    std::vector<TFormatArg> args;
    QString expected = {};
};

} // namespace

TEST(SafeFormat, FormatsTextsAndNumbers)
{
    // An index also moves the position for what follows: "%1:s %0:s %s" with a, b, c gives "b a
    // b", as the plain %s continues after index 0. A star takes its width from the argument before
    // the value, and inserted text is not scanned for specifiers again.
    const std::vector<FormatCase> cases = {
        {u"File \"%s\" copied"_s, {u"a.exe"_s}, u"File \"a.exe\" copied"_s},
        {u"%u file(s)"_s, {3u}, u"3 file(s)"_s},
        {u"%d"_s, {-7}, u"-7"_s},
        {u"%.3d|%.3d"_s, {-7, qint64(42)}, u"-007|042"_s},
        {u"($%.8x)"_s, {0x1C8}, u"($000001C8)"_s},
        {u"%x"_s, {255u}, u"FF"_s},
        // A negative int shows its 32-bit pattern, a negative 64-bit value its 64-bit one.
        {u"%x %u"_s, {-1, -1}, u"FFFFFFFF 4294967295"_s},
        {u"%x"_s, {qint64(-1)}, u"FFFFFFFFFFFFFFFF"_s},
        {u"%u"_s, {quint64(18446744073709551615u)}, u"18446744073709551615"_s},
        {u"100%%"_s, {}, u"100%"_s},
        {u"[%5s|%-5s|%.2s]"_s, {u"ab"_s, u"cd"_s, u"efgh"_s}, u"[   ab|cd   |ef]"_s},
        {u"[%*d]"_s, {4, 7}, u"[   7]"_s},
        {u"%1:s %0:s %s"_s, {u"a"_s, u"b"_s, u"c"_s}, u"b a b"_s},
        {u"%.2f %S %D"_s, {1.5, u"x"_s, 9}, u"1.50 x 9"_s},
        {u"%s"_s, {u"%d%s"_s}, u"%d%s"_s},
        {u"<%s>"_s, {u"a"_s + u"b"_s}, u"<ab>"_s},
        {u"only %s"_s, {u"one"_s, u"left over"_s}, u"only one"_s},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(SafeFormat(c.format, c.args), c.expected) << c.format.toStdString();
}

TEST(SafeFormat, MismatchGivesFormatErrorInsteadOfRaising)
{
    // Besides wrong kinds and missing arguments, malformed specifiers are refused: a colon without
    // an index, index 5 with one argument, a precision without digits, a negative star width and a
    // width beyond 32 bits.
    const std::vector<FormatCase> cases = {
        {u"%d"_s, {u"text"_s}},
        {u"%s"_s, {5}},
        {u"%x"_s, {2.5}},
        {u"%f"_s, {5}},
        {u"%s and %s"_s, {u"one"_s}},
        {u"%u"_s, {}},
        {u"trailing %"_s, {}},
        {u"%q"_s, {1}},
        {u"%:s"_s, {u"a"_s}},
        {u"%5:s"_s, {u"a"_s}},
        {u"%.s"_s, {u"a"_s}},
        {u"%*d"_s, {u"wide"_s, 1}},
        {u"%*d"_s, {-3, 1}},
        {u"%99999999999d"_s, {1}},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(SafeFormat(c.format, c.args), u"Format error: "_s + c.format) << c.format.toStdString();
}
