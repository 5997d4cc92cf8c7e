#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <memory>

namespace relayon::platform {
namespace {

QByteArray queryCodeSet()
{
    // newlocale() reads the environment without touching the process-wide
    // locale, so the answer does not depend on who called setlocale() first.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (!loc)
        return QByteArrayLiteral("UTF-8");
    QByteArray name(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return QByteArrayLiteral("UTF-8");
    return name;
}

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openIconv(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

// Runs iconv over the whole input; on an unconvertible unit it emits
// `replacement` and skips `skip` input bytes.
QByteArray convert(iconv_t cd, QByteArrayView in, QByteArrayView replacement, size_t skip)
{
    QByteArray out;
    out.reserve(in.size() * 2 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = size_t(in.size());
    char buffer[4096];
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, qsizetype(sizeof buffer - dstLeft));
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence at the end).
        out.append(replacement.data(), replacement.size());
        size_t step = std::min(skip, srcLeft);
        src += step;
        srcLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

QByteArray systemCodeSet()
{
    static const QByteArray name = queryCodeSet();
    return name;
}

bool systemCodeSetIsUtf8()
{
    const QByteArray name = systemCodeSet().toUpper();
    return name == "UTF-8" || name == "UTF8";
}

QString decodeSystem(QByteArrayView bytes)
{
    if (systemCodeSetIsUtf8())
        return QString::fromUtf8(bytes);
    IconvHandle cd = openIconv("UTF-16LE", systemCodeSet().constData());
    if (!cd)
        return QString::fromLatin1(bytes);
    static const char16_t kReplacement = u'\xFFFD';
    const QByteArray utf16 = convert(cd.get(), bytes,
        QByteArrayView(reinterpret_cast<const char *>(&kReplacement), 2), 1);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

QByteArray encodeSystem(QStringView text)
{
    if (systemCodeSetIsUtf8())
        return text.toUtf8();
    IconvHandle cd = openIconv(systemCodeSet().constData(), "UTF-16LE");
    if (!cd)
        return text.toLatin1();
    return convert(cd.get(),
        QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), "?", 2);
}

} // namespace relayon::platform
