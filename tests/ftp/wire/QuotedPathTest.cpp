#include "ftp/wire/QuotedPath.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::ftp;

TEST(QuotedPath, ReadsThePathOfA257Line)
{
    struct Row {
        QString line;
        QString path;
        bool quoted;
        bool closed;
    };
    const Row rows[] = {
        {u"\"/www/beta\" is current directory."_s, u"/www/beta"_s, true, true},
        {u"\"/a \"\"b\"\" c\" created"_s, u"/a \"b\" c"_s, true, true},
        {u"MKD command successful: \"/new\" \"/other\""_s, u"/new"_s, true, true},
        {u"\"\""_s, u""_s, true, true},
        {u"\"\"\"\""_s, u"\""_s, true, true},
        {u"\"\"\"\"\""_s, u"\"\""_s, true, false},
        {u"\"/no/end"_s, u"/no/end"_s, true, false},
        {u"\"/ends/in/a/doubled\"\""_s, u"/ends/in/a/doubled\""_s, true, false},
        {u"/www is the current directory"_s, u""_s, false, false},
        {u""_s, u""_s, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const TQuotedPath parsed = ParseQuotedPath(row.line);
        EXPECT_EQ(parsed.path, row.path);
        EXPECT_EQ(parsed.quoted, row.quoted);
        EXPECT_EQ(parsed.closed, row.closed);
    }
}
