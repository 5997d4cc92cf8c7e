/*
 * Keeps the key text and mask for stored passwords and derives the passphrase from them. One
 * configured pair is shared by the whole process behind a mutex; configure() replaces it only
 * after checking it, and current() copies it and lays the environment overrides on top. The
 * combined pair is checked again, because a valid key and a valid mask can still give an empty
 * passphrase together. Warnings remember the last bad value, so repeated calls do not repeat them.
 */
#include "crypt/CipherSettings.h"

#include "platform/Translate.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace relayon::crypt {
namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Empty text passes, since zero is an even count; the empty passphrase it leads to is caught in
// problem().
bool isKeyText(QByteArrayView text)
{
    return text.size() % 2 == 0
           && std::all_of(text.begin(), text.end(), [](char c) { return isHexDigit(char16_t(quint8(c))); });
}

std::mutex &settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold settingsMutex() while they use the returned reference.
CipherSettings &configuredSettings()
{
    static CipherSettings settings;
    return settings;
}

// An override that does not parse would silently leave passwords under the
// configured key, so every new invalid value is worth one warning.
template<typename T, typename Parse>
std::optional<T> environmentOverride(const char *variable, Parse parse, QString &lastInvalid)
{
    // Each instantiation of the template has its own mutex, which guards the lastInvalid string
    // its caller passes in.
    static std::mutex warningMutex;
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        return std::nullopt;
    std::optional<T> parsed = parse(value);
    const std::lock_guard lock(warningMutex);
    if (!parsed && value != lastInvalid)
        qWarning("%s holds no valid value; the configured one is used", variable);
    // A valid value clears the memory, so the same bad value is reported again if it comes back
    // later.
    lastInvalid = parsed ? QString() : value;
    return parsed;
}

// True when the overrides give no passphrase; each new such pair is
// reported once.
bool weakOverrideRefused(const CipherSettings &overridden)
{
    static std::mutex warningMutex;
    static QString lastWeakPair;
    const bool weak = !overridden.isValid();
    // The pair serves only to recognise a repeat; the warning names the variables and the problem,
    // not the key text.
    const QString pair = weak ? QString::fromLatin1(overridden.keyText) + u'/' + QString::number(overridden.mask)
                              : QString();
    const std::lock_guard lock(warningMutex);
    if (weak && pair != lastWeakPair)
        qWarning("%s, %s: %s", CipherSettings::kKeyVariable, CipherSettings::kMaskVariable,
                 qUtf8Printable(overridden.problem()));
    lastWeakPair = pair;
    return weak;
}

} // namespace

bool CipherSettings::isValid() const
{
    return problem().isEmpty();
}

QString CipherSettings::problem() const
{
    // No value means the key text could not be parsed, while an empty value means it parsed but
    // yields nothing to encrypt with.
    const std::optional<QByteArray> derived = passphrase();
    if (!derived)
        return tx("The cipher key is not an even count of hexadecimal digits.");
    if (derived->isEmpty())
        return tx("The cipher key gives an empty passphrase with its mask, so passwords would be stored "
                  "without encryption. The key is not used.");
    return {};
}

std::optional<QByteArray> CipherSettings::passphrase() const
{
    return DerivePassphrase(keyText, mask);
}

CipherSettings CipherSettings::current()
{
    CipherSettings settings;
    {
        // The lock covers only the copy, so reading the environment and printing warnings do not
        // hold up configure().
        const std::lock_guard lock(settingsMutex());
        settings = configuredSettings();
    }
    static QString lastInvalidKey;
    static QString lastInvalidMask;
    // One variable alone is enough: a key from the environment is then combined with the
    // configured mask, or the other way round.
    CipherSettings overridden = settings;
    if (auto key = environmentOverride<QByteArray>(kKeyVariable, ParseKeyText, lastInvalidKey))
        overridden.keyText = *key;
    if (auto value = environmentOverride<quint8>(kMaskVariable, ParseMask, lastInvalidMask))
        overridden.mask = *value;
    // The configured pair was checked when it was set; only the overrides
    // can make a pair without a passphrase.
    return weakOverrideRefused(overridden) ? settings : overridden;
}

bool CipherSettings::configure(const CipherSettings &settings, QString *error)
{
    // A refused pair returns before the shared settings are touched; on success the error text is
    // left alone.
    if (const QString problem = settings.problem(); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    const std::lock_guard lock(settingsMutex());
    configuredSettings() = settings;
    return true;
}

std::optional<QByteArray> ParseKeyText(QStringView text)
{
    if (text.size() % 2 != 0
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return isHexDigit(c.unicode()); }))
        return std::nullopt;
    return text.toLatin1();
}

std::optional<quint8> ParseMask(QStringView text)
{
    if (text.size() != 2 || !isHexDigit(text[0].unicode()) || !isHexDigit(text[1].unicode()))
        return std::nullopt;
    // Two hexadecimal digits give at most 255, so the cast loses nothing; "1F" gives 31.
    return quint8(text.toUInt(nullptr, 16));
}

std::optional<QByteArray> DerivePassphrase(QByteArrayView keyText, quint8 mask)
{
    // QByteArray::fromHex skips characters that are not hexadecimal, so bad text must be turned
    // away before it.
    if (!isKeyText(keyText))
        return std::nullopt;
    const QByteArray key = QByteArray::fromHex(keyText.toByteArray());
    QByteArray derived;
    // Key text 020041500604 with mask 0 folds 02 00 to 02, 41 50 to 45 and 06 04 to 46, all in
    // hexadecimal. The leading 02 is the length, so the passphrase is the bytes 45 46. An unpaired
    // last byte is ignored.
    for (qsizetype k = 0; 2 * k + 1 < key.size(); ++k) {
        const quint8 first = quint8(key[2 * k]) ^ mask;
        const quint8 second = quint8(key[2 * k + 1]) ^ mask;
        // Even bytes take the low nibbles, odd bytes the high ones.
        const int value = k % 2 == 0 ? (first & 0x0F) | ((second & 0x0F) << 4)
                                     : (first & 0xF0) | (second >> 4);
        derived.append(char(value));
    }
    if (derived.isEmpty())
        return QByteArray();
    // The length byte itself is not part of the passphrase, hence the limit of one less than the
    // derived size.
    const qsizetype length = std::min<qsizetype>(quint8(derived[0]), derived.size() - 1);
    return derived.sliced(1, length);
}

} // namespace relayon::crypt
