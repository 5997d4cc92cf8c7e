#include "base/TextFileIo.h"

#include "base/CodePages.h"
#include "base/ErrorCodes.h"
#include "base/FileWriting.h"
#include "platform/CodePage.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr qint64 kMaxTextFileSize = qint64(2) * 1024 * 1024 * 1024;

// The code page announced by a byte order mark, or 0.
int codePageOfBom(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return CP_UTF8;
    if (bytes.startsWith("\xFF\xFE"))
        return CP_UTF16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return CP_UTF16BE;
    return 0;
}

QString normalised(QString text)
{
    // The order matters. NULs go first, so that one between CR and LF does not split the pair;
    // pairs go before single CRs, or "a\r\nb" would get two line ends.
    text.remove(QChar(u'\0'));
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

std::optional<QByteArray> ReadTextFileBytes(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    if (file.size() >= kMaxTextFileSize) {
        if (error)
            *error = u"File too large"_s;
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it has read so far when it fails, so only this test tells a cut-off
    // read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

TDecodedText DecodeTextBytes(const QByteArray &bytes, int codePage)
{
    TDecodedText result;
    // Byte order marks are looked for only with code page 0; a code page the caller names is tried
    // as it is.
    if (codePage == 0) {
        const int bomCodePage = codePageOfBom(bytes);
        result.codePage = bomCodePage ? bomCodePage : AnsiCodePage();
        result.text = bomCodePage ? DecodeCodePage(bytes, bomCodePage).value_or(QString())
                                  : platform::decodeSystem(bytes);
    } else if (std::optional<QString> text = DecodeCodePage(bytes, codePage)) {
        result.codePage = codePage;
        result.text = *text;
    } else {
        result.codePageRejected = true;
        result.codePage = AnsiCodePage();
        result.text = platform::decodeSystem(bytes);
    }
    result.text = normalised(result.text);
    return result;
}

bool SaveTextFile(const QString &path, const QString &text, TTextEncoding encoding, QString *error)
{
    QString crlf = text;
    crlf.replace(u'\n', u"\r\n"_s);
    QByteArray bytes = encoding == TTextEncoding::Utf8WithBom
                           ? QByteArray("\xEF\xBB\xBF") + crlf.toUtf8()
                           : platform::encodeSystem(crlf);
    if (const int code = ReplaceFile(path, bytes)) {
        if (error)
            *error = SysErrorMessage(code);
        return false;
    }
    return true;
}

} // namespace relayon
