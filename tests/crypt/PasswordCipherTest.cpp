/*
 * Checks the password cipher by round trips and by taking stored texts apart. On the way out a
 * password becomes a plain block of length prefix, text and random filler, which is encrypted with
 * AES and written as Ascii85; the tests undo these steps one at a time or feed hand-made blocks
 * into the later ones. The passphrase comes from default-made settings where a test must not
 * depend on the environment, while a few tests go through the settings in force. Damaged, foreign
 * or inconsistent texts must end in an empty password.
 */
#include "crypt/Ascii85.h"
#include "crypt/CipherSettings.h"
#include "crypt/PasswordCipher.h"
#include "crypt/WinZipAes.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::crypt {
namespace {

// The built-in settings, whatever the environment of the test run says.
QByteArray builtInPassphrase()
{
    // Without a passphrase this returns an empty one, which the size check in the round-trip test
    // would catch.
    return CipherSettings().passphrase().value_or(QByteArray());
}

// Every byte value occurs, the code page's upper half included.
QByteArray passwordOfLength(int length)
{
    QByteArray password;
    // 97 is odd, so the values repeat only after 256 bytes. The run starts 65, 162, 3, 100.
    for (int i = 0; i < length; ++i)
        password.append(char((i * 97 + 65) & 0xFF));
    return password;
}

// A failure comes back as the text "failed", so that the caller's next expectation fails instead
// of an empty optional being read.
QString encipher(const QByteArray &password, int capacity = 64)
{
    return EncipherWithPassphrase(password, builtInPassphrase(), capacity).value_or(u"failed"_s);
}

// For length 7 the block is 1 prefix byte and 63 bytes of text and filler, 64 in all. Encryption
// adds 20 bytes, giving 84, and Ascii85 writes 5 characters for 4 bytes: 84 / 4 * 5 = 105. A block
// of 65 gives 85 bytes, 21 full groups and one byte over, which takes two more characters: 107.
struct SizeCase {
    int length;
    qsizetype blockSize;
    qsizetype encryptedSize;
    qsizetype textSize; // without "z" groups
    int keptLength;
};

TEST(PasswordCipher, RoundTripsWithBlockAndTextSizes)
{
    // 63 bytes fill the block exactly, 64 make it one byte longer with no filler left, and 70 are
    // cut to 64.
    const SizeCase cases[] = {
        {1, 64, 84, 105, 1},
        {7, 64, 84, 105, 7},
        {63, 64, 84, 105, 63},
        {64, 65, 85, 107, 64},
        {70, 65, 85, 107, 64},
    };
    const QByteArray passphrase = builtInPassphrase();
    ASSERT_EQ(passphrase.size(), 9);
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray password = passwordOfLength(c.length);
        const QString stored = encipher(password);
        // Ascii85 shortens a group of four zero bytes to a single "z". Counting four more
        // characters for each keeps the expected size fixed although the encrypted bytes are
        // random.
        EXPECT_EQ(stored.size() + 4 * stored.count(u'z'), c.textSize);

        const std::optional<QByteArray> encrypted = Ascii85Decode(stored);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ(encrypted->size(), c.encryptedSize);
        const std::optional<QByteArray> block = AesDecrypt(*encrypted, passphrase);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->size(), c.blockSize);
        // A one-byte prefix is the length plus 33: 7 is stored as 40, the character "(".
        EXPECT_EQ(quint8(block->at(0)), c.keptLength + 33);

        EXPECT_EQ(DecipherWithPassphrase(stored, passphrase), password.left(c.keptLength));
    }
}

TEST(PasswordCipher, SettingsInForceRoundTrip)
{
    for (const int length : {1, 63, 64, 70}) {
        const QByteArray password = passwordOfLength(length);
        EXPECT_EQ(DecipherPassword(EncipherPassword(password)), password.left(64)) << length;
    }
}

TEST(PasswordCipher, EmptyPasswordIsAnEmptyText)
{
    EXPECT_TRUE(EncipherPassword(QByteArray()).isEmpty());
    EXPECT_TRUE(DecipherPassword(QString()).isNull());
    // Expects a present but empty text: an empty password is not a failure to encipher.
    EXPECT_EQ(EncipherWithPassphrase(QByteArray(), builtInPassphrase()), QString());
}

TEST(PasswordCipher, TwoEncipheringsDifferAndBothDecipher)
{
    const QByteArray password = "same password"_ba;
    const QString first = encipher(password);
    const QString second = encipher(password);
    EXPECT_NE(first, second);
    // Ten characters cover at least the first eight encrypted bytes.
    EXPECT_NE(first.left(10), second.left(10)); // the salt differs, not only the filler
    EXPECT_EQ(DecipherWithPassphrase(first, builtInPassphrase()), password);
    EXPECT_EQ(DecipherWithPassphrase(second, builtInPassphrase()), password);
}

TEST(PasswordCipher, AnyChangedCharacterGivesAnEmptyPassword)
{
    const QByteArray passphrase = builtInPassphrase();
    // In a short last group a changed final character could still decode to the same bytes, and
    // the loop below would then meet damage that is none.
    const QString stored = encipher(passwordOfLength(63)); // full groups only
    // Without this check the loop would also pass if nothing could be deciphered at all.
    ASSERT_FALSE(DecipherWithPassphrase(stored, passphrase).isEmpty());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QString damaged = stored;
        // Writes "!" everywhere except over a "!", which becomes a quotation mark, so each round
        // really changes the text.
        damaged[i] = damaged[i] == u'!' ? u'"' : u'!';
        EXPECT_TRUE(DecipherWithPassphrase(damaged, passphrase).isEmpty()) << i;
    }
    // The cuts differ in kind: one character less leaves a short last group, five less normally
    // drop a whole one, and "!!" appends a group for one more byte. The last line keeps the text
    // and changes the passphrase.
    EXPECT_TRUE(DecipherWithPassphrase(stored.chopped(1), passphrase).isEmpty());
    EXPECT_TRUE(DecipherWithPassphrase(stored.chopped(5), passphrase).isEmpty());
    EXPECT_TRUE(DecipherWithPassphrase(QString(stored + u"!!"_s), passphrase).isEmpty());
    EXPECT_TRUE(DecipherWithPassphrase(stored, QByteArray(passphrase + "x"_ba)).isEmpty());
}

TEST(PasswordCipher, TextTypedIntoTheFileGivesAnEmptyPassword)
{
    // The texts fail at different points. The "w" and the "ü" lie outside the Ascii85 alphabet,
    // "secret" leaves a lone sixth character after a full group, and "z" and the row of "!" are
    // made of valid characters that stand for zeros.
    const QString typed[] = {
        u"secret"_s,
        u"Passw0rd!"_s,
        u"z"_s,
        u"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"_s,
        u"\u00fcberGeheim"_s,
    };
    for (const QString &text : typed) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(DecipherPassword(text).isEmpty());
        EXPECT_TRUE(DecipherWithPassphrase(text, builtInPassphrase()).isEmpty());
    }
}

// An authentic block whose length prefix claims more than it holds, as a
// hostile or damaged writer could make it.
TEST(PasswordCipher, LengthPrefixBeyondTheBlockGivesAnEmptyPassword)
{
    const QByteArray passphrase = builtInPassphrase();
    // "~" is 126 and claims 126 - 33 = 93 bytes where three follow. 0x1F 0xFF claims 31 * 256 +
    // 255 = 8191 where 62 follow. The third block ends inside its two-byte prefix, and the last
    // has no prefix.
    const QByteArray blocks[] = {"~abc"_ba, "\x1f\xff"_ba + QByteArray(62, 'a'), "\x05"_ba, QByteArray()};
    for (const QByteArray &block : blocks) {
        SCOPED_TRACE(block.toHex().toStdString());
        // Encrypting with the right passphrase gets the block past authentication, so only the
        // length check can refuse it.
        const std::optional<QByteArray> encrypted = AesEncrypt(block, passphrase);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_TRUE(DecipherWithPassphrase(Ascii85Encode(*encrypted), passphrase).isEmpty());
        EXPECT_TRUE(DecipherWithPassphrase(Ascii85Encode(block), QByteArray()).isEmpty());
    }
}

TEST(PlainBlock, ReadsBothPrefixForms)
{
    struct Case {
        QByteArray block;
        std::optional<QByteArray> password;
    };
    // "$" is 36, a length of 3, so "XYZ" is filler and "$ab" is one byte short. "!" is 33, a
    // length of 0: an empty password, which is not the same as no password. 0x00 0x03 is the
    // two-byte form of 3.
    const Case cases[] = {
        {"$abcXYZ"_ba, "abc"_ba},
        {"!`_^"_ba, QByteArray()},
        {"$ab"_ba, std::nullopt},
        {"\x00\x03xyz!"_ba, "xyz"_ba},
        {"\x20\x00"_ba, std::nullopt}, // 32 starts a two-byte length: 8192
        {"\x00"_ba, std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block.toHex().toStdString());
        EXPECT_EQ(ReadPlainBlock(c.block), c.password);
    }
}

TEST(PlainBlock, FillerIsDrawnFromSixtyFourCharacters)
{
    QByteArray seen;
    for (int round = 0; round < 40; ++round) {
        const std::optional<QByteArray> block = MakePlainBlock("pw"_ba);
        ASSERT_TRUE(block.has_value());
        ASSERT_EQ(block->size(), 64);
        EXPECT_TRUE(block->startsWith("#pw"_ba));
        // Skips the prefix "#", which is 35 for a length of 2, and the two password bytes; 61
        // filler characters remain. The range from "!" to "`" is 33 to 96, exactly 64 values.
        for (const char c : block->sliced(3)) {
            ASSERT_GE(c, '!');
            ASSERT_LE(c, '`');
            if (!seen.contains(c))
                seen.append(c);
        }
    }
    // 40 x 61 draws miss one of 64 characters with a chance below 1e-15.
    EXPECT_EQ(seen.size(), 64);
}

TEST(PlainBlock, LargeCapacityUsesTheTwoBytePrefix)
{
    // 250 + 33 = 283 does not fit into one byte, so the length is stored as 0x00 0xFA, that is 0 *
    // 256 + 250.
    const QByteArray password = passwordOfLength(250);
    const std::optional<QByteArray> block = MakePlainBlock(password, 300);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->size(), 301); // two prefix bytes and capacity - 1 bytes of text
    EXPECT_EQ(block->first(2), "\x00\xfa"_ba);
    EXPECT_EQ(DecipherWithPassphrase(encipher(password, 300), builtInPassphrase()), password);

    // Beyond the largest length the prefix holds, the capacity is lowered.
    const QByteArray huge = passwordOfLength(kMaxPasswordCapacity + 10);
    EXPECT_EQ(DecipherWithPassphrase(encipher(huge, 20000), builtInPassphrase()),
              huge.left(kMaxPasswordCapacity));
}

} // namespace
} // namespace relayon::crypt
