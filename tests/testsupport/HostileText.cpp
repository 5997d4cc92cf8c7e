#include "testsupport/HostileText.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

const QString kHostileReply = u"\x1B]0;pwned\x07\x1B[2J\x1B[1A\x1B[31mred \u009B2K \u202Etxt.exe\x7F\rforged"_s;
const QString kHostileFileName = u"notes\x1B[2J\x07\u009B31m\u202E.txt"_s;
const QString kVisibleReplyStart = u"\\x1B]0;pwned\\x07"_s;
const QString kVisibleFileName = u"notes\\x1B[2J\\x07\\x9B31m\\u202E.txt"_s;

QString RawControls(const QString &text)
{
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool lineEnd = c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
        const bool control = (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
        if (control && !lineEnd)
            found += u"U+%1 at %2; "_s.arg(uint(c), 4, 16, QLatin1Char('0')).arg(i);
    }
    return found;
}

} // namespace relayon::test
