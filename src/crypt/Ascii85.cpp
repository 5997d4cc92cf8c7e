#include "crypt/Ascii85.h"

#include <algorithm>

namespace relayon::crypt {
namespace {

constexpr int kGroupChars = 5;
constexpr int kGroupBytes = 4;
constexpr quint64 kBase = 85;

// Appends the first `count` bytes of a big-endian group; false when the
// digits were worth more than a group can hold.
bool appendGroup(QByteArray &bytes, quint64 value, int count)
{
    if (value > 0xFFFFFFFFu)
        return false;
    for (int i = 0; i < count; ++i)
        bytes.append(char((value >> (24 - 8 * i)) & 0xFF));
    return true;
}

} // namespace

QString Ascii85Encode(QByteArrayView bytes)
{
    QString text;
    text.reserve((bytes.size() + kGroupBytes - 1) / kGroupBytes * kGroupChars);
    for (qsizetype pos = 0; pos < bytes.size(); pos += kGroupBytes) {
        const qsizetype count = std::min<qsizetype>(kGroupBytes, bytes.size() - pos);
        quint32 value = 0;
        for (qsizetype i = 0; i < kGroupBytes; ++i)
            value = (value << 8) | (i < count ? quint8(bytes[pos + i]) : 0u);
        if (count == kGroupBytes && value == 0) {
            text += u'z';
            continue;
        }
        char16_t digits[kGroupChars];
        for (int i = kGroupChars - 1; i >= 0; --i) {
            digits[i] = char16_t(u'!' + value % kBase);
            value /= kBase;
        }
        // A partial group keeps only the digits its bytes need.
        text += QStringView(digits, count + 1);
    }
    return text;
}

std::optional<QByteArray> Ascii85Decode(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / kGroupChars * kGroupBytes + kGroupBytes);
    quint64 value = 0;
    int count = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'z' && count == 0) {
            bytes.append(kGroupBytes, '\0');
            continue;
        }
        if (u < u'!' || u > u'u')
            return std::nullopt;
        value = value * kBase + (u - u'!');
        if (++count < kGroupChars)
            continue;
        if (!appendGroup(bytes, value, kGroupBytes))
            return std::nullopt;
        value = 0;
        count = 0;
    }
    if (count == 0)
        return bytes;
    if (count == 1)
        return std::nullopt;
    // Padding with the highest digit rounds the group up, so the kept bytes
    // come back exactly as they were written.
    for (int i = count; i < kGroupChars; ++i)
        value = value * kBase + (kBase - 1);
    if (!appendGroup(bytes, value, count - 1))
        return std::nullopt;
    return bytes;
}

} // namespace relayon::crypt
