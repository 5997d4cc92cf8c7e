#include "tasks/IniFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using relayon::TIniFile;

namespace {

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
    ini.writeString(u"global"_s, u"NAME"_s, u"replaced"_s);

    const QByteArray bytes = ini.toBytes();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(ini.toText(), u"[Unicode]\r\n\r\n"
                            u"[Global]\r\nName=replaced\r\nCount=-1\r\n\r\n"
                            u"[Ftp000]\r\nPassive=1\r\n\r\n"_s);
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
    EXPECT_FALSE(ini.save(dir.filePath(u"missing/settings.ini"_s), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"settings.ini"_s});
    EXPECT_FALSE(TIniFile::load(dir.filePath(u"nothing.ini"_s), &error).has_value());
}
