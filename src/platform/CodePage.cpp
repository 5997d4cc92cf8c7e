/*
 * Converts between UTF-16 strings and bytes in a named character set or in that of the user's
 * locale. UTF-8 is left to Qt; other sets go through iconv, with UTF-16LE as the string side.
 * convert() replaces what it cannot convert and carries on, while convertStrict() gives up. If
 * iconv does not know a set, the lenient functions fall back to Latin-1 and encodeStrict() returns
 * nothing.
 */
#include "platform/CodePage.h"

#include <QStringEncoder>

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
    // The name is copied because the string belongs to `loc`, which is freed next.
    QByteArray name(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    // The plain "C" locale reports ASCII. UTF-8 contains ASCII unchanged and can also carry every
    // other character, so it is used instead.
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
    // iconv_open() reports failure as -1, not null. Turning it into null lets callers test the
    // handle and keeps iconv_close() from being called on it.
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
    // iconv() wants a non-const pointer but does not write to the input.
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = size_t(in.size());
    char buffer[4096];
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // This comes before the error checks because the bytes converted ahead of a failure or a
        // full buffer are valid output.
        out.append(buffer, qsizetype(sizeof buffer - dstLeft));
        if (rc != size_t(-1))
            continue;
        // The buffer is full; iconv() has already moved `src` and `srcLeft`, so the next round
        // goes on from there.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence at the end).
        out.append(replacement.data(), replacement.size());
        // Never more than what is left: with `skip` 2 and one byte remaining, `srcLeft` would
        // otherwise wrap around to a huge number.
        size_t step = std::min(skip, srcLeft);
        src += step;
        srcLeft -= step;
        // Null arguments put the converter back into its initial state, so the next unit is read
        // afresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// The whole input or nothing: an unconvertible or incomplete unit fails it.
std::optional<QByteArray> convertStrict(iconv_t cd, QByteArrayView in)
{
    QByteArray out;
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = size_t(in.size());
    char buffer[4096];
    // Two phases share the loop: the input is converted until it is used up, then the closing
    // bytes are flushed. A full buffer repeats the current phase, and empty input still goes
    // through both.
    for (bool flushing = false;;) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        // A stateful character set ends with the bytes that return it to
        // its initial state.
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, qsizetype(sizeof buffer - dstLeft));
        if (rc == size_t(-1) && errno != E2BIG)
            return std::nullopt;
        if (rc != size_t(-1) && flushing)
            return out;
        if (rc != size_t(-1))
            flushing = true;
    }
}

QString fromUtf16(const QByteArray &utf16)
{
    // The size is in bytes, two for each QChar.
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace

QByteArray systemCodeSet()
{
    // Looked up once and kept, so later changes to the environment have no effect on the running
    // program.
    static const QByteArray name = queryCodeSet();
    return name;
}

bool systemCodeSetIsUtf8()
{
    return isUtf8CodeSet(systemCodeSet());
}

bool isUtf8CodeSet(QByteArrayView codeSet)
{
    return codeSet.compare("UTF-8", Qt::CaseInsensitive) == 0 || codeSet.compare("UTF8", Qt::CaseInsensitive) == 0;
}

QString decodeSystem(QByteArrayView bytes)
{
    return decodeWith(bytes, systemCodeSet());
}

QString decodeWith(QByteArrayView bytes, const QByteArray &codeSet)
{
    if (isUtf8CodeSet(codeSet))
        return QString::fromUtf8(bytes);
    IconvHandle cd = openIconv("UTF-16LE", codeSet.constData());
    // Latin-1 gives every byte a character, so the text stays readable in part even when the set
    // is unknown.
    if (!cd)
        return QString::fromLatin1(bytes);
    static const char16_t kReplacement = u'\xFFFD';
    // The replacement is passed as the two bytes of U+FFFD, matching the UTF-16 output; one input
    // byte is skipped for each.
    return fromUtf16(convert(cd.get(), bytes, QByteArrayView(reinterpret_cast<const char *>(&kReplacement), 2), 1));
}

std::optional<QByteArray> encodeStrict(QStringView text, const QByteArray &codeSet)
{
    if (isUtf8CodeSet(codeSet)) {
        // Only a lone surrogate has no UTF-8 form.
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        // encode() does its work when the result is stored, so the bytes must exist before
        // hasError() is asked.
        QByteArray bytes = encoder.encode(text);
        return encoder.hasError() ? std::nullopt : std::optional<QByteArray>(std::move(bytes));
    }
    IconvHandle cd = openIconv(codeSet.constData(), "UTF-16LE");
    if (!cd)
        return std::nullopt;
    return convertStrict(cd.get(), QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
}

QByteArray encodeSystem(QStringView text)
{
    if (systemCodeSetIsUtf8())
        return text.toUtf8();
    IconvHandle cd = openIconv(systemCodeSet().constData(), "UTF-16LE");
    if (!cd)
        return text.toLatin1();
    // Skipping two bytes steps over one UTF-16 unit, which keeps the input aligned; each skipped
    // unit leaves a "?".
    return convert(cd.get(),
        QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), "?", 2);
}

} // namespace relayon::platform
