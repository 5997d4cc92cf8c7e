// The first line of a 257 reply, to PWD or MKD, names a folder in quotes
// with doubled quotes inside. Whatever the server sends, the parsed path
// must be what the line quotes: quoted again, it is found in the line at
// its first quote.

#include "FuzzInput.h"

#include "ftp/wire/QuotedPath.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

QString quote(QString path)
{
    return u'"' + path.replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the decoding, as the control connection's
    // encoding does for a reply.
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const QString line = data[0] & 1 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    const ftp::TQuotedPath parsed = ftp::ParseQuotedPath(line);
    const qsizetype open = line.indexOf(u'"');

    fuzz::require(parsed.quoted == (open >= 0));
    fuzz::require(parsed.quoted || (parsed.path.isEmpty() && !parsed.closed));
    fuzz::require(parsed.path.size() < line.size() || line.isEmpty());
    if (parsed.closed) {
        fuzz::require(QStringView(line).sliced(open).startsWith(quote(parsed.path)));
        const ftp::TQuotedPath again = ftp::ParseQuotedPath(quote(parsed.path));
        fuzz::require(again.closed && again.path == parsed.path);
    } else if (parsed.quoted) {
        // Up to the end of the line: every quote in it was doubled.
        fuzz::require(quote(parsed.path).chopped(1) == line.mid(open));
    }
    return 0;
}
