/*
 * Turns a template's bytes into lines and back while keeping their encoding. Decoding strips the
 * byte-order mark, decodes the rest and encodes it again to prove that nothing is lost before the
 * text is split. Encoding joins the lines and puts the mark back. Text without a mark goes through
 * the platform's code page functions, the rest through Qt's converters.
 */
#include "html/TemplateText.h"

#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::Literals::StringLiterals;

namespace relayon::html {
namespace {

// The views point at string literals and so stay valid. The empty view for the system code page
// means that no bytes are stripped or added.
QByteArrayView byteOrderMark(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "\xEF\xBB\xBF";
    case TTextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TTextEncoding::Utf16BE:
        return "\xFE\xFF";
    case TTextEncoding::SystemCodePage:
        break;
    }
    return {};
}

TTextEncoding detectEncoding(const QByteArray &bytes)
{
    // No mark is the beginning of another, so the order of the tests does not matter.
    for (TTextEncoding e : {TTextEncoding::Utf8, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE})
        if (bytes.startsWith(byteOrderMark(e)))
            return e;
    return TTextEncoding::SystemCodePage;
}

QStringConverter::Encoding qtEncoding(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    // The system code page does not get here, because decodeBody() and encodeBody() handle it
    // before they ask.
    default:
        return QStringConverter::Utf8;
    }
}

// Without the byte-order mark.
QString decodeBody(QByteArrayView body, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::SystemCodePage)
        return platform::decodeSystem(body);
    // A second mark after the first is text of the file and stays.
    QStringDecoder decoder(qtEncoding(encoding),
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(body);
}

QByteArray encodeBody(QStringView text, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::SystemCodePage)
        return platform::encodeSystem(text);
    // Without the WriteBom flag the encoder adds no mark, which leaves that to
    // EncodeTemplateText() and lets the round-trip check compare bare bodies.
    QStringEncoder encoder(qtEncoding(encoding), QStringEncoder::Flag::Stateless);
    return encoder.encode(text);
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        // CR LF is one break: without this step "a\r\nb" would give an empty line between "a" and
        // "b".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break is a line of its own. "a\n" gives one line, "a\n\n" gives "a" and
    // an empty one.
    if (start < text.size())
        lines.append(text.sliced(start).toString());
    return lines;
}

} // namespace

std::optional<TTemplateText> DecodeTemplateText(const QByteArray &bytes)
{
    const TTextEncoding encoding = detectEncoding(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(byteOrderMark(encoding).size());
    const QString text = decodeBody(body, encoding);
    // Broken input decodes to replacement characters, which encode differently: a lone UTF-8 byte
    // C3 would come back as EF BF BD. Line breaks are still untouched here, so their style cannot
    // fail the check.
    if (encodeBody(text, encoding) != body)
        return std::nullopt;
    return TTemplateText{encoding, splitLines(text)};
}

QByteArray EncodeTemplateText(const QStringList &lines, TTextEncoding encoding)
{
    QString text;
    // The last line gets its CR LF too, even if the file read had none there.
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return byteOrderMark(encoding).toByteArray() + encodeBody(text, encoding);
}

} // namespace relayon::html
