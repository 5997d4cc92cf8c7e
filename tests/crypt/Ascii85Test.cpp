#include "crypt/Ascii85.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::crypt {
namespace {

struct Ascii85Case {
    QByteArray bytes;
    QString text;
};

// Expected texts are those of Python's base64.a85encode.
const Ascii85Case kCases[] = {
    {QByteArray(), u""_s},
    {"Man "_ba, u"9jqo^"_s},
    {"Man"_ba, u"9jqo"_s},
    {"Ma"_ba, u"9jn"_s},
    {"M"_ba, u"9`"_s},
    {QByteArray(4, '\0'), u"z"_s},
    {QByteArray(5, '\0'), u"z!!"_s},
    {QByteArray(3, '\0'), u"!!!!"_s}, // a partial group is never "z"
    {QByteArray(1, '\0'), u"!!"_s},
    {"\xff\xff\xff\xff"_ba, u"s8W-!"_s},
    {"\xff\xff\xff"_ba, u"s8W*"_s},
    {"\xff"_ba, u"rr"_s},
    {"\x01\0\0\0\0\0\0\0\x02"_ba, u"!<<*\"z!W"_s},
};

TEST(Ascii85, EncodesAndDecodesGroupsZerosAndPartialGroups)
{
    for (const Ascii85Case &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Ascii85Encode(c.bytes), c.text);
        const std::optional<QByteArray> decoded = Ascii85Decode(c.text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.bytes);
    }
}

TEST(Ascii85, RoundTripsEveryLengthAndByteValue)
{
    QByteArray bytes;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const std::optional<QByteArray> decoded = Ascii85Decode(Ascii85Encode(bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
        bytes.append(char(i % 7 == 0 ? 0 : (i * 151) & 0xFF));
    }
}

TEST(Ascii85, RejectsWhatNoEncoderWrites)
{
    const QString invalid[] = {
        u"!"_s,         // a final group of one character
        u"9jqo^!"_s,    // the same after a full group
        u"!!z!!"_s,     // "z" inside a group
        u"uuuuu"_s,     // above 32 bits
        u"s8W-\""_s,    // 2^32
        u"uu"_s,        // a partial group above 32 bits once padded
        u"9jqo v"_s,    // space and "v"
        u"<~9jqo^~>"_s, // delimiters
        u"9jq\u00e9"_s, // outside ASCII
        u"9jq{"_s,
    };
    for (const QString &text : invalid) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(Ascii85Decode(text).has_value());
    }
}

} // namespace
} // namespace relayon::crypt
