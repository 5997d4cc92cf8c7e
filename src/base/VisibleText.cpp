#include "base/VisibleText.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool needsReplacing(char32_t c)
{
    if (c == u'\t')
        return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isBidiControl(c) || c == 0x2028 || c == 0x2029;
}

QString escaped(char32_t c)
{
    const int digits = c < 0x100 ? 2 : 4;
    const QString hex = QString::number(uint(c), 16).toUpper().rightJustified(digits, u'0');
    return (digits == 2 ? u"\\x"_s : u"\\u"_s) + hex;
}

bool isLineBreak(const QString &text, qsizetype i)
{
    return text[i] == u'\n' || (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
}

} // namespace

QString VisibleText(const QString &text, TLineBreaks breaks)
{
    if (IsVisibleText(text, breaks))
        return text;
    QString result;
    result.reserve(text.size() + 8);
    // Every control character is in the Basic Multilingual Plane, so a
    // surrogate is never one and passes as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!needsReplacing(c))
            result += text[i];
        else if (!isLineBreak(text, i))
            result += escaped(c);
        else if (breaks == TLineBreaks::Keep)
            result += text[i];
        else if (c == u'\n')
            result += u' ';
    }
    return result;
}

bool IsVisibleText(const QString &text, TLineBreaks breaks)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (needsReplacing(text[i].unicode()) && !(breaks == TLineBreaks::Keep && isLineBreak(text, i)))
            return false;
    }
    return true;
}

} // namespace relayon
