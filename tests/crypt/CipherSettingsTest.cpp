/*
 * Checks which key text and mask the password cipher works with: the environment comes before
 * configured settings, and these before the built-in values, while malformed values and pairs
 * without a passphrase are passed over. The settings in force are read through current() and also
 * proved by enciphering a password under one setting and deciphering it under another. Since
 * variables and configuration belong to the whole process, a fixture clears and restores them
 * around its tests.
 */
#include "crypt/CipherSettings.h"
#include "crypt/PasswordCipher.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::crypt {
namespace {

// Well-formed and different from the built-in key, so a text enciphered under one cannot be read
// under the other.
const QByteArray kOtherKey = "3C91F0A74D28E65B0F17C3A98E24D6B1570AE9C2F4836D1B0E"_ba;

// Every test starts without overrides and leaves the process as it found it.
class CipherSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values must be read before the variables are removed, or there would be nothing to
        // restore.
        m_key = qgetenv(CipherSettings::kKeyVariable);
        m_mask = qgetenv(CipherSettings::kMaskVariable);
        qunsetenv(CipherSettings::kKeyVariable);
        qunsetenv(CipherSettings::kMaskVariable);
    }
    void TearDown() override
    {
        // Configuring default settings brings the built-in values back, so a test's key does not
        // reach the next one.
        CipherSettings::configure(CipherSettings());
        restore(CipherSettings::kKeyVariable, m_key);
        restore(CipherSettings::kMaskVariable, m_mask);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        // qgetenv gives a null array for an unset variable. Testing for empty instead would also
        // remove a variable that was set to nothing.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    QByteArray m_key;
    QByteArray m_mask;
};

TEST_F(CipherSettingsTest, BuiltInValuesWithoutOverrides)
{
    const CipherSettings settings = CipherSettings::current();
    // Written out instead of using the constants: a change of the built-in key would make
    // passwords stored under it unreadable, and this check would then fail.
    EXPECT_EQ(settings.keyText, "5E07B1C94F2A6D03E8B5719CF40A2E6D1B8C3F95A07E4D2B61"_ba);
    EXPECT_EQ(settings.mask, 0x47);
}

TEST_F(CipherSettingsTest, EnvironmentOverridesChangeTheStoredText)
{
    const QByteArray password = "s3cret!"_ba;
    const QString underDefault = EncipherPassword(password);

    qputenv(CipherSettings::kKeyVariable, kOtherKey);
    EXPECT_EQ(CipherSettings::current().keyText, kOtherKey);
    const QString underOtherKey = EncipherPassword(password);
    EXPECT_EQ(DecipherPassword(underOtherKey), password);
    // The wrong key gives an empty result, not garbled text.
    EXPECT_TRUE(DecipherPassword(underDefault).isEmpty());

    // The mask is read as two hexadecimal digits without a prefix, in either case. The key stays
    // the same here, so the failure below comes from the mask alone.
    qputenv(CipherSettings::kMaskVariable, "2d");
    EXPECT_EQ(CipherSettings::current().mask, 0x2D);
    EXPECT_TRUE(DecipherPassword(underOtherKey).isEmpty());
    EXPECT_EQ(DecipherPassword(EncipherPassword(password)), password);

    qunsetenv(CipherSettings::kKeyVariable);
    qunsetenv(CipherSettings::kMaskVariable);
    // The first text can be read again, so the cipher follows the environment at the time of the
    // call and does not keep what it first saw.
    EXPECT_EQ(DecipherPassword(underDefault), password);
}

TEST_F(CipherSettingsTest, InvalidOverridesFallBackToTheDefault)
{
    const QByteArray password = "fallback"_ba;
    struct Override {
        QByteArray key;
        QByteArray mask;
    };
    // The second key keeps the full length of 50 characters, so its last two letters are the sole
    // reason to refuse it.
    const Override invalid[] = {
        {"ABC"_ba, "4"_ba},                 // odd length, one digit
        {kOtherKey.left(48) + "XY"_ba, "0x47"_ba}, // not hexadecimal, prefixed
        {"5E 07"_ba, "G1"_ba},
        {""_ba, "470"_ba},                  // empty counts as unset
    };
    for (const Override &o : invalid) {
        SCOPED_TRACE(o.key.toStdString() + " / " + o.mask.toStdString());
        qputenv(CipherSettings::kKeyVariable, o.key);
        qputenv(CipherSettings::kMaskVariable, o.mask);
        const CipherSettings settings = CipherSettings::current();
        EXPECT_EQ(settings.keyText, QByteArray(CipherSettings::kBuiltInKeyText));
        EXPECT_EQ(settings.mask, CipherSettings::kBuiltInMask);
        // Enciphered with the bad values set and deciphered after they are gone: this works only
        // if the cipher itself fell back too, not just current().
        const QString stored = EncipherPassword(password);
        qunsetenv(CipherSettings::kKeyVariable);
        qunsetenv(CipherSettings::kMaskVariable);
        EXPECT_EQ(DecipherPassword(stored), password);
    }
}

TEST_F(CipherSettingsTest, ConfiguredSettingsApplyAndTheEnvironmentWins)
{
    EXPECT_FALSE(CipherSettings::configure({"ABC"_ba, 0x10}));
    EXPECT_EQ(CipherSettings::current().keyText, QByteArray(CipherSettings::kBuiltInKeyText));

    ASSERT_TRUE(CipherSettings::configure({kOtherKey, 0x2D}));
    EXPECT_EQ(CipherSettings::current().keyText, kOtherKey);
    EXPECT_EQ(CipherSettings::current().mask, 0x2D);

    // The two variables are resolved separately: a mask from the environment joins the configured
    // key.
    qputenv(CipherSettings::kMaskVariable, "47");
    EXPECT_EQ(CipherSettings::current().keyText, kOtherKey);
    EXPECT_EQ(CipherSettings::current().mask, 0x47);
}

// A key text that gives no passphrase with its mask would leave stored
// passwords merely encoded. Such a pair is refused, whether configured or
// given in the environment (which is reported on standard error), and the
// key in force before goes on serving.
TEST_F(CipherSettingsTest, KeysWithoutPassphraseAreRefused)
{
    // Static because a message handler is a plain function pointer, so the lambda cannot capture a
    // local list. It outlives the test and is therefore cleared first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
    struct Weak {
        QByteArray key;
        quint8 mask;
    };
    const Weak weak[] = {
        {""_ba, 0x47},         // no key text at all
        {"00"_ba, 0x47},       // one byte derives nothing
        {"5E07"_ba, 0x47},     // the length byte alone
        {"07471234"_ba, 0x47}, // a length of 0
    };
    // With a key other than the built-in one configured, the checks can tell "the key before goes
    // on" from "back to the default".
    ASSERT_TRUE(CipherSettings::configure({kOtherKey, 0x2D}));
    const QByteArray password = "open"_ba;
    for (const Weak &w : weak) {
        SCOPED_TRACE(w.key.toStdString());
        // An empty array, not a missing value: the text is well formed and still derives nothing.
        ASSERT_EQ(DerivePassphrase(w.key, w.mask), QByteArray());
        QString error;
        EXPECT_FALSE(CipherSettings::configure({w.key, w.mask}, &error));
        EXPECT_TRUE(error.contains(u"empty passphrase"_s)) << error.toStdString();
        EXPECT_EQ(CipherSettings::current().keyText, kOtherKey);

        if (w.key.isEmpty())
            continue; // an empty variable counts as unset
        warnings.clear();
        qputenv(CipherSettings::kKeyVariable, w.key);
        // This gives "47" without padding. A new row with a mask below 0x10 would produce one
        // digit and be refused for its form instead.
        qputenv(CipherSettings::kMaskVariable, QByteArray::number(w.mask, 16));
        EXPECT_EQ(CipherSettings::current().keyText, kOtherKey);
        // The mask is valid in itself but is dropped with its key, since the pair is judged as a
        // whole.
        EXPECT_EQ(CipherSettings::current().mask, 0x2D);
        const QString stored = EncipherPassword(password);
        qunsetenv(CipherSettings::kKeyVariable);
        qunsetenv(CipherSettings::kMaskVariable);
        EXPECT_EQ(DecipherPassword(stored), password) << "stored under the configured key";
        // The settings were asked for several times since the list was cleared, yet the same bad
        // pair is reported once.
        ASSERT_EQ(warnings.size(), 1) << "reported once: " << warnings.join(u'|').toStdString();
        EXPECT_TRUE(warnings[0].contains(u"RELAYON_CIPHER_KEY"_s) && warnings[0].contains(u"empty passphrase"_s))
            << warnings[0].toStdString();
    }
    qInstallMessageHandler(previous);
}

TEST(CipherSettingsParse, KeyTextAndMask)
{
    EXPECT_EQ(ParseKeyText(u"00aBcD"), "00aBcD"_ba);
    // Empty text is well formed for the parser; that it yields no passphrase is found out later.
    EXPECT_EQ(ParseKeyText(u""), QByteArray());
    // The last entry consists of full-width digits, which Unicode counts as digits; plain ASCII
    // ones are required.
    for (const QStringView bad : {u"0", u"0g", u"0x12", u"12 34", u"\uff11\uff12"})
        EXPECT_FALSE(ParseKeyText(bad).has_value()) << bad.toString().toStdString();

    EXPECT_EQ(ParseMask(u"00"), quint8(0));
    EXPECT_EQ(ParseMask(u"fF"), quint8(0xFF));
    // "+7", "-1" and " 7" have the right length and would pass a general number parser, so both
    // characters must be hexadecimal digits.
    for (const QStringView bad : {u"", u"7", u"470", u"+7", u"-1", u"0x", u" 7"})
        EXPECT_FALSE(ParseMask(bad).has_value()) << bad.toString().toStdString();

    // Malformed key text gives no value at all, in contrast to the empty passphrase of a
    // well-formed but useless one.
    EXPECT_FALSE(DerivePassphrase("ABC", 0).has_value());
    EXPECT_FALSE(DerivePassphrase("GG", 0).has_value());
}

} // namespace
} // namespace relayon::crypt
