#include "base/FileNames.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

TEST(FileNamesTest, ExtensionIsTheTextAfterTheLastDotOfTheFileName)
{
    struct Row {
        QString name;
        QString ext;
        QString withoutExt;
    };
    // Only the last dot counts, so Setup-4.7.exe.sig loses just .sig. The dot in /rel.2/ belongs
    // to a folder and is ignored. A final dot gives an empty extension but is still removed, and
    // .profile is all extension, which leaves an empty name.
    const Row rows[] = {
        {u"/b/MyAppSetup.exe"_s, u"exe"_s, u"/b/MyAppSetup"_s},
        {u"/b/Setup-4.7.exe.sig"_s, u"sig"_s, u"/b/Setup-4.7.exe"_s},
        {u"/b/Setup"_s, u""_s, u"/b/Setup"_s},
        {u"/rel.2/Setup"_s, u""_s, u"/rel.2/Setup"_s},
        {u"Setup."_s, u""_s, u"Setup"_s},
        {u".profile"_s, u"profile"_s, u""_s},
        {u""_s, u""_s, u""_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(GetExt(row.name), row.ext);
        EXPECT_EQ(RemoveExt(row.name), row.withoutExt);
    }
}

TEST(FileNamesTest, NewAddAndInsertFollowTheNamingRules)
{
    // The new extension may come with or without its dot, and an empty one strips the old. An
    // empty name stays empty instead of becoming .md5.
    EXPECT_EQ(NewExt(u"/b/Setup-4.7.exe"_s, u"md5"_s), u"/b/Setup-4.7.md5"_s);
    EXPECT_EQ(NewExt(u"/b/Setup-4.7.exe"_s, u".md5"_s), u"/b/Setup-4.7.md5"_s);
    EXPECT_EQ(NewExt(u"/b/Setup-4.7.exe"_s, u""_s), u"/b/Setup-4.7"_s);
    EXPECT_EQ(NewExt(u"/rel.2/Setup"_s, u"md5"_s), u"/rel.2/Setup.md5"_s);
    EXPECT_EQ(NewExt(u""_s, u"md5"_s), u""_s);

    struct Row {
        QString name;
        QString ext;
        AddExtMode mode;
        QString expected;
    };
    // KeepIfPresent ignores case, so a.SIG stays as it is, and it appends when the extension
    // differs. A final dot is not doubled. An empty extension changes nothing even with Replace,
    // unlike NewExt, which would strip the old one.
    const Row rows[] = {
        {u"a.SIG"_s, u"sig"_s, AddExtMode::KeepIfPresent, u"a.SIG"_s},
        {u"a.exe"_s, u"sig"_s, AddExtMode::KeepIfPresent, u"a.exe.sig"_s},
        {u"a.exe"_s, u"sig"_s, AddExtMode::Replace, u"a.sig"_s},
        {u"MyAppSetup-4.7.exe"_s, u"sig"_s, AddExtMode::Append, u"MyAppSetup-4.7.exe.sig"_s},
        {u"a.exe"_s, u".sig"_s, AddExtMode::Append, u"a.exe.sig"_s},
        {u"a."_s, u"sig"_s, AddExtMode::Append, u"a.sig"_s},
        {u""_s, u"sig"_s, AddExtMode::Append, u""_s},
        {u"a.exe"_s, u""_s, AddExtMode::Replace, u"a.exe"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString(row.name + u" + "_s + row.ext).toStdString());
        EXPECT_EQ(AddExt(row.name, row.ext, row.mode), row.expected);
    }

    EXPECT_EQ(InsertNameSuffix(u"/b/MyAppSetup.exe"_s, u"-4.7"_s), u"/b/MyAppSetup-4.7.exe"_s);
    EXPECT_EQ(InsertNameSuffix(u"/b/Setup"_s, u"-4.7"_s), u"/b/Setup-4.7"_s);
    // Going by the last dot of the whole path would give /rel-4.7.2/Setup.
    EXPECT_EQ(InsertNameSuffix(u"/rel.2/Setup"_s, u"-4.7"_s), u"/rel.2/Setup-4.7"_s);
}

// A name that would reach out of its folder, here or on a Windows server.
TEST(FileNamesTest, PlainFileNamesStayInsideTheirFolder)
{
    for (const QString &name : {u"readme.txt"_s, u"..x"_s, u"x.."_s, u"..."_s, u"my app-1.2.exe"_s, u".hidden"_s})
        EXPECT_TRUE(IsPlainFileName(name)) << name.toStdString();
    for (const QString &name : {u""_s, u"."_s, u".."_s, u"a/b"_s, u"../x"_s, u"/x"_s, u"x/"_s, u"..\\x"_s,
                                u"a\\b"_s, u"a\0b"_s})
        EXPECT_FALSE(IsPlainFileName(name)) << name.toStdString();
}

} // namespace
} // namespace relayon
