/*
 * Turns a passphrase and data into one self-contained encrypted block and back, with OpenSSL
 * supplying the primitives. The passphrase length picks the mode, the mode fixes the key and salt
 * sizes, and the derived keys feed the counter-mode pass and the authentication code. Decryption
 * reads the salt from the front of the block, derives the same keys and checks verifier and code
 * before it deciphers. No state survives a call, and failures come back as an empty optional.
 */
#include "crypt/WinZipAes.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace relayon::crypt {
namespace {

constexpr int kIterations = 1000;
constexpr qsizetype kMaxPassphrase = 128;
constexpr qsizetype kVerifierLength = 2;
constexpr qsizetype kCodeLength = 10;
constexpr int kBlock = 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// PBKDF2 output, split as AES key | HMAC key | verifier.
struct KeyMaterial {
    // Owns the derived bytes; the three views below point into it, so they hold only while this
    // object lives and is not resized.
    QByteArray bytes;
    qsizetype keyLength = 0;

    QByteArrayView aesKey() const { return QByteArrayView(bytes).first(keyLength); }
    QByteArrayView macKey() const { return QByteArrayView(bytes).sliced(keyLength, keyLength); }
    QByteArrayView verifier() const { return QByteArrayView(bytes).last(kVerifierLength); }
};

// One derivation yields all three parts. For Aes256 the key length is 32, so 2 * 32 + 2 = 66 bytes
// are drawn: 0 to 31 AES key, 32 to 63 HMAC key, 64 and 65 verifier.
std::optional<KeyMaterial> deriveKeys(QByteArrayView passphrase, QByteArrayView salt, AesMode mode)
{
    KeyMaterial keys;
    keys.keyLength = AesKeyLength(mode);
    keys.bytes.resize(2 * keys.keyLength + kVerifierLength);
    if (PKCS5_PBKDF2_HMAC(passphrase.data(), int(passphrase.size()), bytesOf(salt), int(salt.size()),
                          kIterations, EVP_sha1(), int(keys.bytes.size()),
                          reinterpret_cast<unsigned char *>(keys.bytes.data()))
        != 1)
        return std::nullopt;
    return keys;
}

// The length is in bytes; the default case serves 32, the one other length AesKeyLength gives for
// the three modes.
const EVP_CIPHER *ecbCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

// Counter mode built on single-block encryption, because the counter runs
// little-endian over its first 8 bytes, which no standard CTR mode does.
// The same pass encrypts and decrypts.
std::optional<QByteArray> aesCtr(QByteArrayView key, QByteArrayView data)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Only whole blocks are fed in and no final call follows, so padding is turned off.
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), ecbCipher(key.size()), bytesOf(key), nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return std::nullopt;
    QByteArray out(data.size(), Qt::Uninitialized);
    unsigned char counter[kBlock] = {};
    unsigned char stream[kBlock];
    quint64 blockNumber = 0;
    for (qsizetype pos = 0; pos < data.size(); pos += kBlock) {
        // The increment comes first, so the first block is enciphered with counter 1, not 0. Bytes
        // 8 to 15 stay zero. Block 257 is stored as 01 01 00 and so on.
        qToLittleEndian(++blockNumber, counter);
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), stream, &written, counter, kBlock) != 1 || written != kBlock)
            return std::nullopt;
        // The last block may be partial: with 20 bytes the second pass uses 4 stream bytes and
        // drops 12. The output is thus as long as the input, and empty data give an empty result,
        // not a failure.
        const qsizetype count = std::min<qsizetype>(kBlock, data.size() - pos);
        for (qsizetype i = 0; i < count; ++i)
            out[pos + i] = char(quint8(data[pos + i]) ^ stream[i]);
    }
    return out;
}

// SHA-1 gives 20 bytes, of which the first 10 are kept. The length check guards the copy out of
// the buffer.
std::optional<QByteArray> authenticationCode(QByteArrayView macKey, QByteArrayView ciphertext)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, macKey.data(), size_t(macKey.size()),
                   bytesOf(ciphertext), size_t(ciphertext.size()), digest, sizeof digest, &length)
        || length < size_t(kCodeLength))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), kCodeLength);
}

// Returns a view into the caller's bytes, not a copy. Cutting twice changes nothing, so AesModeFor
// may be given a passphrase that is already cut.
QByteArrayView effectivePassphrase(QByteArrayView passphrase)
{
    return passphrase.first(std::min(passphrase.size(), kMaxPassphrase));
}

} // namespace

AesMode AesModeFor(QByteArrayView passphrase)
{
    const qsizetype length = effectivePassphrase(passphrase).size();
    if (length < 32)
        return AesMode::Aes128;
    return length < 48 ? AesMode::Aes192 : AesMode::Aes256;
}

qsizetype AesKeyLength(AesMode mode)
{
    // Relies on the enum's values: 1, 2 and 3 give 16, 24 and 32 bytes.
    return 8 + 8 * qsizetype(mode);
}

qsizetype AesSaltLength(AesMode mode)
{
    return AesKeyLength(mode) / 2;
}

std::optional<QByteArray> AesEncrypt(QByteArrayView data, QByteArrayView passphrase)
{
    // The salt must be fresh for every call: the counter starts at 1 each time, so the same
    // passphrase and salt would repeat the key stream.
    QByteArray salt(AesSaltLength(AesModeFor(passphrase)), Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return std::nullopt;
    return AesEncrypt(data, passphrase, salt);
}

std::optional<QByteArray> AesEncrypt(QByteArrayView data, QByteArrayView passphrase,
                                     QByteArrayView salt)
{
    passphrase = effectivePassphrase(passphrase);
    const AesMode mode = AesModeFor(passphrase);
    // AesDecrypt infers the salt length from the passphrase alone; a salt of another length would
    // shift every part behind it.
    if (salt.size() != AesSaltLength(mode))
        return std::nullopt;
    const std::optional<KeyMaterial> keys = deriveKeys(passphrase, salt, mode);
    if (!keys)
        return std::nullopt;
    const std::optional<QByteArray> ciphertext = aesCtr(keys->aesKey(), data);
    if (!ciphertext)
        return std::nullopt;
    const std::optional<QByteArray> code = authenticationCode(keys->macKey(), *ciphertext);
    if (!code)
        return std::nullopt;
    QByteArray out;
    out.reserve(salt.size() + kVerifierLength + ciphertext->size() + kCodeLength);
    out.append(salt).append(keys->verifier()).append(*ciphertext).append(*code);
    return out;
}

std::optional<QByteArray> AesDecrypt(QByteArrayView encrypted, QByteArrayView passphrase)
{
    passphrase = effectivePassphrase(passphrase);
    const AesMode mode = AesModeFor(passphrase);
    const qsizetype saltLength = AesSaltLength(mode);
    // This must precede the slicing below, which needs the parts to be there. For Aes128 the
    // minimum is 8 + 2 + 10 = 20 bytes, which holds an empty ciphertext.
    if (encrypted.size() < saltLength + kVerifierLength + kCodeLength)
        return std::nullopt;
    const QByteArrayView salt = encrypted.first(saltLength);
    const QByteArrayView verifier = encrypted.sliced(saltLength, kVerifierLength);
    const QByteArrayView ciphertext = encrypted.sliced(
        saltLength + kVerifierLength, encrypted.size() - saltLength - kVerifierLength - kCodeLength);
    const QByteArrayView storedCode = encrypted.last(kCodeLength);

    const std::optional<KeyMaterial> keys = deriveKeys(passphrase, salt, mode);
    // A quick test only: two bytes let about one wrong passphrase in 65536 through, and the code
    // below then has to catch it.
    if (!keys || keys->verifier() != verifier)
        return std::nullopt;
    const std::optional<QByteArray> code = authenticationCode(keys->macKey(), ciphertext);
    // Checked over the ciphertext before anything is deciphered, so altered data yield no output.
    // The comparison's time does not depend on where the bytes differ.
    if (!code || CRYPTO_memcmp(code->constData(), storedCode.data(), size_t(kCodeLength)) != 0)
        return std::nullopt;
    return aesCtr(keys->aesKey(), ciphertext);
}

} // namespace relayon::crypt
