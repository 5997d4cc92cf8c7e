#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon::crypt {

// The key text and the mask from which the passphrase for stored passwords
// is derived. Task files can only be exchanged between installations that
// use the same pair, so the built-in values must never change.
struct CipherSettings {
    static constexpr char kBuiltInKeyText[] = "5E07B1C94F2A6D03E8B5719CF40A2E6D1B8C3F95A07E4D2B61";
    static constexpr quint8 kBuiltInMask = 0x47;
    // Hexadecimal key text (even count of digits) and mask as two digits.
    static constexpr char kKeyVariable[] = "RELAYON_CIPHER_KEY";
    static constexpr char kMaskVariable[] = "RELAYON_CIPHER_MASK";

    // Hexadecimal digits, an even count, that give a passphrase with the
    // mask. A pair that gives an empty one ("00", or no key text at all)
    // would leave stored passwords only encoded, readable by anyone: such a
    // pair is refused.
    QByteArray keyText = kBuiltInKeyText;
    quint8 mask = kBuiltInMask;

    bool isValid() const;
    // Why the pair cannot serve; empty when it can.
    QString problem() const;
    // Derived anew on every call, so the passphrase is never kept in memory
    // longer than one use. Empty for an invalid key text.
    std::optional<QByteArray> passphrase() const;

    // The settings in force: the configured ones (the built-in ones until
    // configure() is called), each overridden by its environment variable
    // when that holds a valid, non-empty value. An invalid value, or
    // overrides that give an empty passphrase, are reported once on
    // standard error and ignored.
    static CipherSettings current();
    // Replaces the configured settings, for the program settings file.
    // Refuses an invalid pair and keeps the previous settings; `error` then
    // says why.
    static bool configure(const CipherSettings &settings, QString *error = nullptr);
};

// An even count of hexadecimal digits, kept as written; empty otherwise.
std::optional<QByteArray> ParseKeyText(QStringView text);
// Exactly two hexadecimal digits.
std::optional<quint8> ParseMask(QStringView text);

// Reads the key text as bytes, combines each with the mask by exclusive or
// and folds every pair of bytes into one derived byte by their nibbles. The
// first derived byte is the passphrase length; a length beyond the derived
// bytes takes those there are. Empty for a key text that is not an even
// count of hexadecimal digits.
std::optional<QByteArray> DerivePassphrase(QByteArrayView keyText, quint8 mask);

} // namespace relayon::crypt
