// Known answers from tests/fixtures/crypt/make_vectors.py, an implementation
// of the same scheme on Python's own PBKDF2, HMAC, Ascii85 and AES, so a
// fault shared by our encryption and decryption cannot hide behind a round
// trip.

#include "crypt/Ascii85.h"
#include "crypt/CipherSettings.h"
#include "crypt/PasswordCipher.h"
#include "crypt/WinZipAes.h"
#include "testsupport/ScopedEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace relayon::crypt {
namespace {

// An absent keyText differs from an empty one, hence the optional: the tests that derive a
// passphrase pass over a row without it. A row with an empty passphrase skips the direct AES
// checks but still has to decipher.
struct Vector {
    std::string name;
    std::optional<QByteArray> keyText;
    quint8 mask = 0;
    QByteArray passphrase;
    QByteArray password;
    int capacity = 64;
    QByteArray salt;
    QByteArray plain;
    QByteArray encrypted;
    QString stored;
};

// A missing field and an empty one both come back as an empty array, so a misspelt key shows only
// when a later comparison fails.
QByteArray hexField(const QJsonObject &o, QStringView key)
{
    return QByteArray::fromHex(o.value(key).toString().toLatin1());
}

// A file that is absent or not valid JSON gives an empty object. The callers therefore check how
// many rows they got, since a loop over no rows would pass without testing anything.
QJsonObject loadFixture()
{
    QFile file(QStringLiteral(RELAYON_FIXTURES_DIR "/crypt/vectors.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::vector<Vector> loadVectors()
{
    std::vector<Vector> vectors;
    for (const QJsonValue &value : loadFixture().value(u"vectors").toArray()) {
        const QJsonObject o = value.toObject();
        Vector v;
        v.name = o.value(u"name").toString().toStdString();
        if (o.contains(u"keyText")) {
            v.keyText = o.value(u"keyText").toString().toLatin1();
            // The mask is written as hexadecimal text: "1F" becomes 31.
            v.mask = quint8(o.value(u"mask").toString().toUInt(nullptr, 16));
        }
        v.passphrase = hexField(o, u"passphrase");
        v.password = hexField(o, u"password");
        v.capacity = o.value(u"capacity").toInt();
        v.salt = hexField(o, u"salt");
        v.plain = hexField(o, u"plain");
        v.encrypted = hexField(o, u"encrypted");
        v.stored = o.value(u"stored").toString();
        vectors.push_back(std::move(v));
    }
    return vectors;
}

class KnownAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        vectors = loadVectors();
        // A fatal failure in SetUp keeps the test body from running, so no test passes on an empty
        // list.
        ASSERT_GE(vectors.size(), 8u) << "vectors.json missing or damaged";
    }
    std::vector<Vector> vectors;
};

TEST_F(KnownAnswer, BuiltInPassphraseHasNineCharacters)
{
    const std::optional<QByteArray> passphrase = CipherSettings().passphrase();
    ASSERT_TRUE(passphrase.has_value());
    EXPECT_EQ(passphrase->toHex().toUpper(), "F864228C3826741204"_ba);
}

TEST_F(KnownAnswer, PassphraseDerivationMatches)
{
    const QJsonArray rows = loadFixture().value(u"passphrases").toArray();
    ASSERT_GE(rows.size(), 4);
    for (const QJsonValue &value : rows) {
        const QJsonObject o = value.toObject();
        const QByteArray keyText = o.value(u"keyText").toString().toLatin1();
        SCOPED_TRACE(keyText.toStdString());
        const std::optional<QByteArray> derived =
            DerivePassphrase(keyText, quint8(o.value(u"mask").toString().toUInt(nullptr, 16)));
        ASSERT_TRUE(derived.has_value());
        // Both sides are turned into upper-case hex, so the fixture's letter case does not matter
        // and a mismatch prints readably.
        EXPECT_EQ(derived->toHex().toUpper(), hexField(o, u"passphrase").toHex().toUpper());
    }
}

TEST_F(KnownAnswer, EncryptionGivesTheSameBytesAndText)
{
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        if (v.keyText) {
            EXPECT_EQ(DerivePassphrase(*v.keyText, v.mask), v.passphrase);
        }
        if (!v.passphrase.isEmpty()) {
            // Handing in the row's own salt makes the output repeatable; otherwise no fixed bytes
            // could be expected.
            const std::optional<QByteArray> encrypted = AesEncrypt(v.plain, v.passphrase, v.salt);
            ASSERT_TRUE(encrypted.has_value());
            EXPECT_EQ(encrypted->toHex(), v.encrypted.toHex());
        }
        // Encodes the fixture's bytes, not the ones just encrypted, so an AES fault does not show
        // up here as an Ascii85 fault.
        EXPECT_EQ(Ascii85Encode(v.encrypted), v.stored);
        EXPECT_EQ(ReadPlainBlock(v.plain), v.password);
        // Our block has the same prefix and size; only the filler is random.
        const std::optional<QByteArray> block = MakePlainBlock(v.password, v.capacity);
        ASSERT_TRUE(block.has_value());
        ASSERT_EQ(block->size(), v.plain.size());
        // With capacity 64 and a 7-byte password the filler is 64 - 1 - 7 = 56 bytes, so the first
        // 8 of 64 are compared. A 64-byte password would give -1; the floor of 0 then compares the
        // whole block.
        const qsizetype filler = std::max<qsizetype>(0, v.capacity - 1 - v.password.size());
        EXPECT_EQ(block->first(block->size() - filler), v.plain.first(v.plain.size() - filler));
    }
}

TEST_F(KnownAnswer, StoredTextsDecipher)
{
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Ascii85Decode(v.stored), v.encrypted);
        if (!v.passphrase.isEmpty()) {
            // No salt is passed: decryption has to find it in the encrypted bytes.
            EXPECT_EQ(AesDecrypt(v.encrypted, v.passphrase), v.plain);
        }
        EXPECT_EQ(DecipherWithPassphrase(v.stored, v.passphrase), v.password);
    }
}

TEST_F(KnownAnswer, StoredTextsDecipherWithTheirKeyTextInForce)
{
    for (const Vector &v : vectors) {
        if (!v.keyText)
            continue;
        SCOPED_TRACE(v.name);
        // Both variables are named locals so that they outlast the call below, which takes no
        // passphrase and must get it from the settings in force.
        const test::EnvironmentVariable key(CipherSettings::kKeyVariable, *v.keyText);
        // Written as two hex digits, the form the fixture is parsed from: 5 becomes "05".
        const test::EnvironmentVariable mask(CipherSettings::kMaskVariable, QByteArray::number(v.mask, 16).rightJustified(2, '0'));
        EXPECT_EQ(DecipherPassword(v.stored), v.password);
    }
}

} // namespace
} // namespace relayon::crypt
