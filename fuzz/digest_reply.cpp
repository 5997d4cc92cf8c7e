// Servers answer a digest command with whatever text they like. A value
// taken from it must be the digest's length in lower-case hex, and a
// feature line gives only upper-case names without their marks.

#include "FuzzInput.h"

#include "ftp/wire/DigestReply.h"

using namespace relayon;

namespace {

bool isLowerHex(const QString &value, int digits)
{
    if (value.size() != digits)
        return false;
    for (QChar c : value)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the length of the value and whether a shorter
    // one (a CRC) may be padded.
    const int digits = 1 + data[0] % 64;
    const bool shorter = data[0] & 0x80;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    if (const std::optional<QString> value = ftp::ParseDigestReply(text, digits, shorter))
        fuzz::require(isLowerHex(*value, digits));
    if (const std::optional<QString> value = ftp::ParseHashReply(text, u"SHA-256", digits))
        fuzz::require(isLowerHex(*value, digits));
    for (const QString &algorithm : ftp::HashFeatureAlgorithms(text))
        fuzz::require(!algorithm.isEmpty() && algorithm == algorithm.toUpper() && !algorithm.contains(u';')
                      && !algorithm.endsWith(u'*'));
    return 0;
}
