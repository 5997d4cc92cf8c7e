#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::platform;

// Names for a server are encoded strictly: what a character set lacks is
// refused, never turned into '?', and what it has decodes back unchanged.
TEST(CodePage, StrictEncodingRefusesWhatTheSetLacks)
{
    struct Case {
        QString text;
        QByteArray codeSet;
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {u"Ωmega ü"_s, "UTF-8", QByteArray("\xCE\xA9mega \xC3\xBC")},
        {QString(QChar(0xD800)) + u"x"_s, "UTF-8", std::nullopt}, // a lone surrogate
        {u"Ärger ü"_s, "ISO-8859-1", QByteArray("\xC4rger \xFC")},
        {u"Ωmega"_s, "ISO-8859-1", std::nullopt},
        {u"Ωmega"_s, "ISO-8859-7", QByteArray("\xD9mega")},
        {u"日本"_s, "ISO-2022-JP", QByteArray("\x1B$BF|K\\\x1B(B")}, // ends in its initial state
        {u"x"_s, "NO-SUCH-SET", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codeSet.toStdString() + " " + c.text.toStdString());
        const std::optional<QByteArray> bytes = encodeStrict(c.text, c.codeSet);
        EXPECT_EQ(bytes, c.bytes);
        if (bytes) {
            EXPECT_EQ(decodeWith(*bytes, c.codeSet), c.text);
        }
    }
}
