#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace relayon::crypt {

// The AES encryption of the WinZip AE-1/AE-2 format without the ZIP
// container: PBKDF2-HMAC-SHA1 (1000 iterations) turns the passphrase and a
// salt into the AES key, the HMAC key and a 2-byte verifier; the data are
// encrypted in counter mode with a little-endian counter; HMAC-SHA1 over the
// ciphertext, cut to 10 bytes, authenticates it. The output is
//   salt | verifier | ciphertext | code
// Only the first 128 characters of a passphrase count.

enum class AesMode {
    Aes128 = 1, // passphrase of fewer than 32 characters, 8-byte salt
    Aes192 = 2, // 32 to 47 characters, 12-byte salt
    Aes256 = 3, // 48 or more, 16-byte salt
};

AesMode AesModeFor(QByteArrayView passphrase);
qsizetype AesKeyLength(AesMode mode);
qsizetype AesSaltLength(AesMode mode);

// Draws a fresh salt from the system's cryptographic random source. Empty
// only when that source or the cipher library fails.
std::optional<QByteArray> AesEncrypt(QByteArrayView data, QByteArrayView passphrase);
// With a given salt, for known-answer checks. Empty when the salt length
// does not fit the passphrase's mode.
std::optional<QByteArray> AesEncrypt(QByteArrayView data, QByteArrayView passphrase,
                                     QByteArrayView salt);

// Empty when the block is too short, the verifier differs (another
// passphrase) or the authentication code differs (damaged data).
std::optional<QByteArray> AesDecrypt(QByteArrayView encrypted, QByteArrayView passphrase);

} // namespace relayon::crypt
