#include "base/VisibleText.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

// What a server, a tool or a file name may bring along, and what a
// terminal, a window or a log shows of it.
TEST(VisibleText, ControlCharactersBecomeVisibleEscapes)
{
    const struct {
        QString text;
        QString kept;   // line breaks kept
        QString joined; // one line
    } rows[] = {
        {u"plain Ümlaut \U0001F600 text"_s, u"plain Ümlaut \U0001F600 text"_s, u"plain Ümlaut \U0001F600 text"_s},
        {u"\x1B]0;title\x07"_s, u"\\x1B]0;title\\x07"_s, u"\\x1B]0;title\\x07"_s},
        {u"\x1B[2J\x1B[31mred"_s, u"\\x1B[2J\\x1B[31mred"_s, u"\\x1B[2J\\x1B[31mred"_s},
        {u"c1 \u009B31m \u0085 del \x7F nul "_s + QChar(u'\0'), u"c1 \\x9B31m \\x85 del \\x7F nul \\x00"_s,
         u"c1 \\x9B31m \\x85 del \\x7F nul \\x00"_s},
        {u"a\tb"_s, u"a\tb"_s, u"a\tb"_s},
        {u"one\r\ntwo\nthree"_s, u"one\r\ntwo\nthree"_s, u"one two three"_s},
        {u"done\rforged"_s, u"done\\x0Dforged"_s, u"done\\x0Dforged"_s},
        {u"end\r"_s, u"end\\x0D"_s, u"end\\x0D"_s},
        {u"setup\u202Eexe.txt \u2066x\u2069"_s, u"setup\\u202Eexe.txt \\u2066x\\u2069"_s,
         u"setup\\u202Eexe.txt \\u2066x\\u2069"_s},
        {u"a\u2028b\u2029c\x0C\x0B"_s, u"a\\u2028b\\u2029c\\x0C\\x0B"_s, u"a\\u2028b\\u2029c\\x0C\\x0B"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(VisibleText(row.text), row.kept);
        EXPECT_EQ(VisibleText(row.text, TLineBreaks::Join), row.joined);
        EXPECT_EQ(IsVisibleText(row.text), row.text == row.kept);
        EXPECT_TRUE(IsVisibleText(VisibleText(row.text)));
        EXPECT_TRUE(IsVisibleText(VisibleText(row.text, TLineBreaks::Join), TLineBreaks::Join));
    }
}
