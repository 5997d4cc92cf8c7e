/*
 * Maps Windows code page numbers to iconv names and decodes bytes to QString through them. One
 * static table drives the lookup, the list offered to the user and the detection of the system's
 * code set. DecodeCodePage strips a byte order mark, lets Qt handle UTF-8 and sends the rest
 * through an iconv descriptor opened for that call and closed by its handle. Since iconv builds
 * differ in what they support, the list is probed against the running system, and decoding can
 * fail even for a number in the table.
 */
#include "base/CodePages.h"

#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"


#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// One row of the table. The number is the lookup key and must be unique, as findCodePage returns
// the first match. iconvName goes to iconv_open and is also compared with an upper-cased code set
// name, so it must be written in capitals. The description stays untranslated here and goes
// through txd when the list is built.
struct TCodePageInfo {
    int number;
    const char *iconvName;
    const char *description;
};

// The code pages people still meet in text files, with the descriptions
// Windows gives them.
const TCodePageInfo kCodePages[] = {
    {437, "CP437", txdn("OEM - United States")},
    {737, "CP737", txdn("OEM - Greek 437G")},
    {775, "CP775", txdn("OEM - Baltic")},
    {850, "CP850", txdn("OEM - Multilingual Latin I")},
    {852, "CP852", txdn("OEM - Latin II")},
    {855, "CP855", txdn("OEM - Cyrillic")},
    {857, "CP857", txdn("OEM - Turkish")},
    {858, "CP858", txdn("OEM - Multilingual Latin I + Euro")},
    {860, "CP860", txdn("OEM - Portuguese")},
    {861, "CP861", txdn("OEM - Icelandic")},
    {862, "CP862", txdn("OEM - Hebrew")},
    {863, "CP863", txdn("OEM - Canadian French")},
    {865, "CP865", txdn("OEM - Nordic")},
    {866, "CP866", txdn("OEM - Russian")},
    {869, "CP869", txdn("OEM - Modern Greek")},
    {874, "CP874", txdn("ANSI/OEM - Thai")},
    {932, "CP932", txdn("ANSI/OEM - Japanese Shift-JIS")},
    {936, "CP936", txdn("ANSI/OEM - Simplified Chinese GBK")},
    {949, "CP949", txdn("ANSI/OEM - Korean")},
    {950, "CP950", txdn("ANSI/OEM - Traditional Chinese Big5")},
    {1200, "UTF-16LE", txdn("Unicode UTF-16, little endian")},
    {1201, "UTF-16BE", txdn("Unicode UTF-16, big endian")},
    {1250, "CP1250", txdn("ANSI - Central European")},
    {1251, "CP1251", txdn("ANSI - Cyrillic")},
    {1252, "CP1252", txdn("ANSI - Latin I")},
    {1253, "CP1253", txdn("ANSI - Greek")},
    {1254, "CP1254", txdn("ANSI - Turkish")},
    {1255, "CP1255", txdn("ANSI - Hebrew")},
    {1256, "CP1256", txdn("ANSI - Arabic")},
    {1257, "CP1257", txdn("ANSI - Baltic")},
    {1258, "CP1258", txdn("ANSI/OEM - Vietnamese")},
    {10000, "MACINTOSH", txdn("MAC - Roman")},
    {12000, "UTF-32LE", txdn("Unicode UTF-32, little endian")},
    {12001, "UTF-32BE", txdn("Unicode UTF-32, big endian")},
    {20127, "ASCII", txdn("US-ASCII")},
    {20866, "KOI8-R", txdn("Russian KOI8-R")},
    {21866, "KOI8-U", txdn("Ukrainian KOI8-U")},
    {28591, "ISO-8859-1", txdn("ISO 8859-1 Latin I")},
    {28592, "ISO-8859-2", txdn("ISO 8859-2 Central Europe")},
    {28593, "ISO-8859-3", txdn("ISO 8859-3 Latin 3")},
    {28594, "ISO-8859-4", txdn("ISO 8859-4 Baltic")},
    {28595, "ISO-8859-5", txdn("ISO 8859-5 Cyrillic")},
    {28596, "ISO-8859-6", txdn("ISO 8859-6 Arabic")},
    {28597, "ISO-8859-7", txdn("ISO 8859-7 Greek")},
    {28598, "ISO-8859-8", txdn("ISO 8859-8 Hebrew; Visual")},
    {28599, "ISO-8859-9", txdn("ISO 8859-9 Turkish")},
    {28603, "ISO-8859-13", txdn("ISO 8859-13 Estonian")},
    {28605, "ISO-8859-15", txdn("ISO 8859-15 Latin 9")},
    {50220, "ISO-2022-JP", txdn("ISO 2022 Japanese")},
    {51932, "EUC-JP", txdn("EUC - Japanese")},
    {51949, "EUC-KR", txdn("EUC - Korean")},
    {54936, "GB18030", txdn("GB18030 Simplified Chinese")},
    {65001, "UTF-8", txdn("Unicode UTF-8")},
};

// Returns a pointer into the static table, which stays valid for the whole run, or null for a
// number that is not listed.
const TCodePageInfo *findCodePage(int number)
{
    for (const TCodePageInfo &info : kCodePages)
        if (info.number == number)
            return &info;
    return nullptr;
}

// Lets unique_ptr own a descriptor, so it is closed on every way out of a function. This relies on
// iconv_t being a pointer type.
struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openToUtf16(const char *from)
{
    // The byte order is named in the target so that iconv writes no byte order mark of its own.
    // The output is later read as char16_t, which fits a little-endian machine.
    iconv_t cd = iconv_open("UTF-16LE", from);
    // iconv_open reports failure as -1, not null. Without this test the handle would count as
    // valid and pass -1 to iconv_close.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

bool iconvKnows(const char *name)
{
    // The temporary handle closes the descriptor again at once; only the success of opening it
    // matters.
    return openToUtf16(name) != nullptr;
}

// Converts all of `in`; a byte that does not decode becomes U+FFFD and is
// skipped, as is an incomplete sequence at the end.
QString convertToUtf16(iconv_t cd, QByteArrayView in)
{
    QString out;
    // One UTF-16 unit per input byte is an estimate that fits single-byte code pages; the string
    // still grows if more is needed.
    out.reserve(in.size());
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = size_t(in.size());
    char16_t buffer[2048];
    // Each round fills the buffer afresh, while iconv itself moves src and srcLeft forward. Empty
    // input skips the loop and gives an empty string.
    while (srcLeft > 0) {
        char *dst = reinterpret_cast<char *>(buffer);
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Output is taken over before the result is examined, because iconv may have converted
        // many characters before it stopped at a bad byte. The count is in bytes, hence the
        // division by 2.
        out.append(QStringView(buffer, qsizetype((sizeof buffer - dstLeft) / 2)));
        // E2BIG just means the buffer is full, so the next round carries on from src with an empty
        // one.
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        // The input stopped at an invalid or cut-off sequence. Skipping one byte guarantees
        // progress: the UTF-16LE bytes 41 00 42 00 43 give "AB" and then one U+FFFD for the last
        // byte.
        out.append(QChar(u'\xFFFD'));
        ++src;
        --srcLeft;
        // Puts the descriptor back into its initial shift state, so that a stateful encoding such
        // as ISO-2022-JP restarts cleanly after the bad byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Returns a view into the caller's bytes, not a copy, so it must not outlive them. At most one
// mark is removed, and only the one belonging to the given code page.
QByteArrayView withoutBom(QByteArrayView bytes, int codePage)
{
    QByteArrayView bom;
    switch (codePage) {
    case CP_UTF8: bom = "\xEF\xBB\xBF"; break;
    case CP_UTF16LE: bom = "\xFF\xFE"; break;
    case CP_UTF16BE: bom = "\xFE\xFF"; break;
    // The length is spelled out because these marks contain zero bytes, at which a plain literal
    // would end.
    case 12000: bom = QByteArrayView("\xFF\xFE\0\0", 4); break;
    case 12001: bom = QByteArrayView("\0\0\xFE\xFF", 4); break;
    default: return bytes;
    }
    return bytes.startsWith(bom) ? bytes.sliced(bom.size()) : bytes;
}

} // namespace

QString CodePageEntryText(const QString &description, int codePage)
{
    return SafeFormat(u"%s - (%u)"_s, {description, codePage});
}

std::optional<QList<TCodePageEntry>> CodePageList()
{
    QList<TCodePageEntry> list;
    for (const TCodePageInfo &info : kCodePages)
        if (iconvKnows(info.iconvName))
            list.append({CodePageEntryText(txd(info.description), info.number), info.number});
    if (list.isEmpty())
        return std::nullopt;
    // Sorting happens on the translated text by the rules of the user's locale, so the order can
    // differ between languages.
    std::sort(list.begin(), list.end(), [](const TCodePageEntry &a, const TCodePageEntry &b) {
        return a.text.localeAwareCompare(b.text) < 0;
    });
    return list;
}

QByteArray CodePageIconvName(int codePage)
{
    const TCodePageInfo *info = findCodePage(codePage);
    return info ? QByteArray(info->iconvName) : QByteArray();
}

int AnsiCodePage()
{
    // Upper case matches the spelling in the table. "UTF8" without the hyphen is handled apart,
    // since the table has "UTF-8"; other names must match exactly or the result is UTF-8.
    const QByteArray codeSet = platform::systemCodeSet().toUpper();
    if (codeSet == "UTF8")
        return CP_UTF8;
    for (const TCodePageInfo &info : kCodePages)
        if (codeSet == info.iconvName)
            return info.number;
    return CP_UTF8;
}

std::optional<QString> DecodeCodePage(QByteArrayView bytes, int codePage)
{
    const QByteArrayView body = withoutBom(bytes, codePage);
    // UTF-8 never reaches iconv, so it decodes even where iconv lacks it.
    if (codePage == CP_UTF8)
        return QString::fromUtf8(body);
    const TCodePageInfo *info = findCodePage(codePage);
    if (!info)
        return std::nullopt;
    IconvHandle cd = openToUtf16(info->iconvName);
    if (!cd)
        return std::nullopt;
    return convertToUtf16(cd.get(), body);
}

} // namespace relayon
