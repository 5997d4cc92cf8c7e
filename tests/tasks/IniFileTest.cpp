/*
 * Checks the INI image that task files are built on, from bytes to text to lookups and back. Text
 * enters through fromBytes, fromText or load, is changed by the write and delete methods, and
 * leaves through toText, toBytes or save. Names match without regard to case, the first of a
 * repeated key counts, and sections of the same name merge. The later tests make sure these rules
 * still hold after changes, in copies, and in sections large enough to be searched differently.
 */
#include "tasks/IniFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using relayon::TIniFile;

namespace {

// Packs the awkward cases into one text: a key before the first section, comments, blanks around
// names and values, bare and full line ends, a repeated key, and a section repeated in another
// case. The blanks around "  Müller Setup  " go, the one inside stays.
const char16_t kSample[] = u"; leading comment\r\n"
                           u"Orphan=ignored\r\n"
                           u"  [Global]  \r\n"
                           u"  Name  =  Müller Setup  \r\n"
                           u"; comment inside\r\n"
                           u"Count=3\n"
                           u"Count=9\n"
                           u"\r\n"
                           u"[global]\r\n"
                           u"Extra=x\r\n";

// Queries use a different case from the sample on purpose. The orphan key stands before any
// section header, so it must not slip into the first section.
void expectSample(const TIniFile &ini)
{
    EXPECT_EQ(ini.readString(u"GLOBAL"_s, u"name"_s), u"Müller Setup"_s);
    EXPECT_EQ(ini.readInteger(u"Global"_s, u"COUNT"_s, 0), 3) << "the first of a repeated key wins";
    EXPECT_EQ(ini.readString(u"Global"_s, u"Extra"_s), u"x"_s) << "a repeated section merges";
    EXPECT_FALSE(ini.valueExists(u"Global"_s, u"Orphan"_s));
    EXPECT_EQ(ini.sectionNames(), QStringList{u"Global"_s});
}

} // namespace

TEST(IniFile, ReadsEveryByteOrderMarkAndTheSystemCodePage)
{
    const QString text = QString::fromUtf16(kSample);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The same text goes through each encoding, and the "ü" shows whether the right one was
    // chosen: decoded wrongly, it would not compare equal.
    const Case cases[] = {
        {"utf-8 bom", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf-16 le bom", QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom).encode(text)},
        {"utf-16 be bom", QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom).encode(text)},
        {"no bom (system code page, UTF-8 here)", text.toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSample(TIniFile::fromBytes(c.bytes));
    }
}

TEST(IniFile, IntegersAndBooleans)
{
    struct Case {
        const char *value;
        std::optional<qint32> expected;
    };
    // Hexadecimal values may use the full 32 bits and are read as two's complement, so $FFFFFFFF
    // is -1, while $100000000 needs a 33rd bit and is refused. Decimal values must fit the signed
    // range, so 2147483648 is refused too. Text after the digits, a second sign or digits outside
    // ASCII make the whole value invalid; nothing is read in part.
    const Case cases[] = {
        {"42", 42},         {" -7 ", -7},         {"+5", 5},
        {"0x1F", 31},       {"0X1f", 31},         {"$1F", 31},
        {"$FFFFFFFF", -1},  {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"2147483648", {}}, {"$100000000", {}},   {"", {}},
        {"abc", {}},        {"12abc", {}},        {"1.5", {}},
        {"0x", {}},         {"--1", {}},          {"١٢", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TIniFile::parseInteger(QString::fromUtf8(c.value)), c.expected);
    }

    TIniFile ini = TIniFile::fromText(u"[S]\nYes=2\nNo=0\nJunk=true\n"_s);
    // The value is 2 and not 1, so a comparison with 1 would fail here. The defaults passed are
    // the opposite of the expected results, which shows that the stored value was used.
    EXPECT_TRUE(ini.readBool(u"S"_s, u"Yes"_s, false));
    EXPECT_FALSE(ini.readBool(u"S"_s, u"No"_s, true));
    EXPECT_TRUE(ini.readBool(u"S"_s, u"Junk"_s, true)) << "a non-number counts as absent";
    EXPECT_EQ(ini.readInteger(u"S"_s, u"Junk"_s, 17), 17);
}

TEST(IniFile, WritesUtf16WithUnicodeSectionFirstAndBlankLineAfterEachSection)
{
    TIniFile ini;
    ini.writeString(u"Global"_s, u"Name"_s, u"Ärger"_s);
    ini.writeInteger(u"Global"_s, u"Count"_s, -1);
    ini.writeBool(u"Ftp000"_s, u"Passive"_s, true);
    // Writing to an existing key under another spelling changes the value in place: the key stays
    // first in its section, and both names keep the spelling they were first written with.
    ini.writeString(u"global"_s, u"NAME"_s, u"replaced"_s);

    const QByteArray bytes = ini.toBytes();
    // FF FE is the byte order mark of little-endian UTF-16.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(ini.toText(), u"[Unicode]\r\n\r\n"
                            u"[Global]\r\nName=replaced\r\nCount=-1\r\n\r\n"
                            u"[Ftp000]\r\nPassive=1\r\n\r\n"_s);
    // Reading the output back must not lead to a second [Unicode] section, or a file would grow
    // with each save.
    EXPECT_EQ(TIniFile::fromBytes(bytes).toText(), ini.toText());
}

TEST(IniFile, SaveReplacesTheFileAndAFailedSaveLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    TIniFile ini;
    ini.writeString(u"A"_s, u"k"_s, u"v"_s);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(TIniFile::load(path)->readString(u"A"_s, u"k"_s), u"v"_s);

    QString error;
    // The folder "missing" does not exist, so the save fails. The listing below then shows that
    // the earlier file is still the only one.
    EXPECT_FALSE(ini.save(dir.filePath(u"missing/settings.ini"_s), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"settings.ini"_s});
    // A file that cannot be read gives no image at all, which a caller can tell apart from an
    // empty one.
    EXPECT_FALSE(TIniFile::load(dir.filePath(u"nothing.ini"_s), &error).has_value());
}

// Lookups go by folded names: they must agree with a case-insensitive
// compare, beyond ASCII too (letters whose folds differ from their lower
// case, and pairs that only a full folding would join).
TEST(IniFile, NamesMatchExactlyWhenTheyCompareEqualWithoutCase)
{
    // The long s folds to "s" and the Kelvin sign to "k", though neither is that letter's plain
    // upper case. "Straße" and "STRASSE" would be joined by full folding only. The Deseret letters
    // take two UTF-16 units each, so folding unit by unit would miss that pair.
    const QString names[] = {u"Ärger"_s, u"äRGER"_s, u"Straße"_s, u"STRASSE"_s, u"\u017F"_s /* long s */,
                             u"S"_s,     u"\u212A"_s /* Kelvin */, u"k"_s, u"\u0130"_s /* I with dot */,
                             u"i"_s,     u"\u03A3"_s, u"\u03C2"_s, u"\u03C3"_s, u"\u01C5"_s, u"\u01C6"_s,
                             u"\U0001043C"_s /* Deseret */, u"\U00010414"_s};
    // Small sections and large ones may be searched in different ways.
    for (const int otherKeys : {0, 40}) {
        for (const QString &written : names) {
            TIniFile ini;
            // The other keys are written first, so the key looked for is the last of 41 in the
            // large case.
            for (int i = 0; i < otherKeys; ++i)
                ini.writeString(written, u"Other%1"_s.arg(i), u"x"_s);
            ini.writeString(written, written, u"v"_s);
            for (const QString &asked : names) {
                SCOPED_TRACE(QString(written + u" / "_s + asked).toStdString());
                // The expected answer comes from Qt's own comparison, so the test does not fix by
                // hand which pairs match.
                const bool same = written.compare(asked, Qt::CaseInsensitive) == 0;
                EXPECT_EQ(ini.sectionExists(asked), same);
                EXPECT_EQ(ini.valueExists(written, asked), same);
            }
        }
    }
}

// Order, the first of repeated names and lookups stay right through the
// changes a program makes: deleting a key, erasing a section, adding and
// replacing, copying the image.
TEST(IniFile, OrderAndFirstNamesSurviveEveryChange)
{
    // After merging, section One holds A, B, C and D with the values 1 to 4; the repeats of b and
    // a are dropped while reading.
    TIniFile ini = TIniFile::fromText(u"[One]\nA=1\nB=2\nC=3\nb=repeated\n"
                                      u"[Two]\nX=1\n[Three]\nY=1\n[one]\nD=4\na=repeated\n"_s);
    // With B deleted, its dropped repeat must not come to light again, which the check for B below
    // confirms.
    ini.deleteKey(u"one"_s, u"b"_s);
    ini.eraseSection(u"TWO"_s);
    ini.writeString(u"ONE"_s, u"e"_s, u"5"_s);
    ini.writeString(u"three"_s, u"y"_s, u"2"_s);
    ini.addSection(u"Four"_s);
    // Section Two was erased, so this creates a new one behind Four, spelled "two" and without the
    // old key X.
    ini.writeString(u"two"_s, u"Z"_s, u"new"_s);
    const TIniFile copy = ini;
    ini.writeString(u"One"_s, u"A"_s, u"changed"_s);

    EXPECT_EQ(copy.toText(), u"[Unicode]\r\n\r\n"
                             u"[One]\r\nA=1\r\nC=3\r\nD=4\r\ne=5\r\n\r\n"
                             u"[Three]\r\nY=2\r\n\r\n"
                             u"[Four]\r\n\r\n"
                             u"[two]\r\nZ=new\r\n\r\n"_s);
    EXPECT_FALSE(copy.valueExists(u"One"_s, u"B"_s)) << "a repeated key never replaces the first";
    for (const char16_t *key : {u"a", u"C", u"d", u"E"})
        EXPECT_TRUE(copy.valueExists(u"oNE"_s, QString::fromUtf16(key))) << QString::fromUtf16(key).toStdString();
    EXPECT_EQ(copy.readString(u"THREE"_s, u"Y"_s), u"2"_s);
    EXPECT_EQ(copy.readString(u"Two"_s, u"z"_s), u"new"_s);
    EXPECT_EQ(copy.readString(u"one"_s, u"a"_s), u"1"_s) << "the copy is an image of its own";
    EXPECT_EQ(ini.readString(u"one"_s, u"a"_s), u"changed"_s);
    EXPECT_EQ(copy.keyNames(u"ONE"_s), (QStringList{u"A"_s, u"C"_s, u"D"_s, u"e"_s}));

    // The same in a section large enough to be indexed.
    QString text = u"[Big]\n"_s;
    QStringList keys;
    for (int i = 0; i < 40; ++i) {
        keys << u"Key%1"_s.arg(i);
        // Each key is followed at once by its repeat, as in "Key7=7" and "KEY7=repeated". An index
        // that let the later entry win would return "repeated".
        text += keys.last() + u"=%1\nKEY%1=repeated\n"_s.arg(i);
    }
    TIniFile big = TIniFile::fromText(text);
    // Deletes at the end, in the middle and at the front. Once Key0 is gone, Key5 sits at position
    // 4, so positions remembered from before would hit a neighbour.
    for (const int gone : {39, 20, 0, 5}) {
        big.deleteKey(u"big"_s, u"key%1"_s.arg(gone));
        keys.removeOne(u"Key%1"_s.arg(gone));
    }
    big.writeString(u"BIG"_s, u"key7"_s, u"seven"_s);
    // Key20 was deleted above and therefore returns at the end, while key7 is changed in place and
    // keeps its old spelling.
    big.writeString(u"BIG"_s, u"Key20"_s, u"back"_s);
    keys << u"Key20"_s;
    EXPECT_EQ(big.keyNames(u"Big"_s), keys);
    // Untouched keys still hold their own number, which is the name without its first three
    // letters: "Key12" has the value "12".
    for (const QString &key : keys)
        EXPECT_EQ(big.readString(u"bIG"_s, key.toUpper()),
                  key == u"Key7"_s ? u"seven"_s : key == u"Key20"_s ? u"back"_s : key.sliced(3))
            << key.toStdString();
    EXPECT_FALSE(big.valueExists(u"Big"_s, u"Key5"_s));
}
