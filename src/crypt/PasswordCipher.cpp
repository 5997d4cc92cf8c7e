/*
 * Turns passwords into storable text and back. A password is put into a block of length prefix,
 * password bytes and random filler, the block is encrypted with the passphrase, and the result is
 * written as Ascii85; reading takes the same steps in reverse. The functions without a passphrase
 * argument fetch it from the cipher settings in force on each call. Failures on the writing side
 * travel up as an empty optional until EncipherPassword logs them, while the reading side answers
 * with an empty password.
 */
#include "crypt/PasswordCipher.h"

#include "crypt/Ascii85.h"
#include "crypt/WinZipAes.h"

#include <openssl/rand.h>

#include <algorithm>

namespace relayon::crypt {
namespace {

// The longest length with a one-byte prefix is 222, and 222 + 33 = 255 just fits the byte.
constexpr int kOneBytePrefixLimit = 223;
// One-byte prefixes therefore start at 33, which lets ReadPlainBlock tell them from the first byte
// of a two-byte prefix, at most 31.
constexpr int kPrefixOffset = 33;
constexpr char kFirstFiller = '!';
constexpr int kFillerChoices = 64;

QByteArray lengthPrefix(qsizetype length)
{
    if (length < kOneBytePrefixLimit)
        return QByteArray(1, char(length + kPrefixOffset));
    // High byte first: a length of 300 is written as 1 and 44, and read back as 1 * 256 + 44.
    const char prefix[2] = {char((length >> 8) & 0x1F), char(length & 0xFF)};
    return QByteArray(prefix, 2);
}

// Every random byte maps to one of 64 characters; 256 is a multiple of 64,
// so the choice stays uniform.
std::optional<QByteArray> randomFiller(qsizetype count)
{
    QByteArray filler(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(filler.data()), int(count)) != 1)
        return std::nullopt;
    // The filler lies between the character codes 33 and 96.
    for (char &c : filler)
        c = char(kFirstFiller + (quint8(c) % kFillerChoices));
    return filler;
}

} // namespace

std::optional<QByteArray> MakePlainBlock(QByteArrayView password, int capacity)
{
    capacity = std::clamp(capacity, 1, kMaxPasswordCapacity);
    // Bytes beyond the capacity are cut off, and the prefix records the shortened length.
    const QByteArrayView kept = password.first(std::min<qsizetype>(password.size(), capacity));
    // The 1 stands for a one-byte prefix: with capacity 64, a password of 10 bytes gets 53 bytes
    // of filler and the block is 64 bytes long. A password that fills the capacity gets no filler,
    // and the prefix then makes the block longer than the capacity.
    const std::optional<QByteArray> filler = randomFiller(std::max<qsizetype>(0, capacity - 1 - kept.size()));
    if (!filler)
        return std::nullopt;
    QByteArray block = lengthPrefix(kept.size());
    block.append(kept).append(*filler);
    return block;
}

std::optional<QByteArray> ReadPlainBlock(QByteArrayView block)
{
    if (block.isEmpty())
        return std::nullopt;
    const int first = quint8(block[0]);
    qsizetype start = 1;
    // A first byte of 38 means 5 password bytes; what follows them is filler and is dropped.
    qsizetype length = first - kPrefixOffset;
    if (first < kPrefixOffset) {
        if (block.size() < 2)
            return std::nullopt;
        start = 2;
        length = first * 256 + quint8(block[1]);
    }
    // The block may come from a damaged or hostile file.
    if (length > block.size() - start)
        return std::nullopt;
    return block.sliced(start, length).toByteArray();
}

std::optional<QString> EncipherWithPassphrase(QByteArrayView password, QByteArrayView passphrase,
                                              int capacity)
{
    // An empty password is stored as empty text, without a block, and DecipherWithPassphrase maps
    // it back the same way.
    if (password.isEmpty())
        return QString();
    const std::optional<QByteArray> block = MakePlainBlock(password, capacity);
    if (!block)
        return std::nullopt;
    if (passphrase.isEmpty())
        return Ascii85Encode(*block);
    const std::optional<QByteArray> encrypted = AesEncrypt(*block, passphrase);
    if (!encrypted)
        return std::nullopt;
    return Ascii85Encode(*encrypted);
}

QByteArray DecipherWithPassphrase(QStringView stored, QByteArrayView passphrase)
{
    if (stored.isEmpty())
        return {};
    std::optional<QByteArray> block = Ascii85Decode(stored);
    // An empty passphrase skips decryption, matching the writing side, which then only encodes.
    if (block && !passphrase.isEmpty())
        block = AesDecrypt(*block, passphrase);
    if (!block)
        return {};
    // A damaged block and a stored empty password give the same empty result, so callers cannot
    // tell them apart.
    return ReadPlainBlock(*block).value_or(QByteArray());
}

std::optional<QString> TryEncipherPassword(QByteArrayView password, int capacity)
{
    const std::optional<QByteArray> passphrase = CipherSettings::current().passphrase();
    // Settings in force always give a passphrase; should they ever not, a
    // password stays unstored rather than stored merely encoded.
    if (!passphrase || passphrase->isEmpty())
        return std::nullopt;
    return EncipherWithPassphrase(password, *passphrase, capacity);
}

QString EncipherPassword(QByteArrayView password, int capacity)
{
    if (const std::optional<QString> stored = TryEncipherPassword(password, capacity))
        return *stored;
    // Without a random source nothing safe can be written; the caller's
    // interface has no error channel, so the loss is at least logged.
    qWarning("A password could not be enciphered and is not stored");
    return {};
}

QByteArray DecipherPassword(QStringView stored)
{
    // Fetched anew for each password, so a changed setting applies from the next call on.
    const std::optional<QByteArray> passphrase = CipherSettings::current().passphrase();
    if (!passphrase)
        return {};
    return DecipherWithPassphrase(stored, *passphrase);
}

} // namespace relayon::crypt
