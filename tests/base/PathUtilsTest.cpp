/*
 * Pins the text rules of the path helpers: shortening, parents, joining with an extension, making
 * absolute. The checks compare strings and create no files; one expectation reads the current
 * folder.
 */
#include "base/PathUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(PathUtils, ShortenPathDropsTheFoldersNearestTheName)
{
    struct Case {
        QString path;
        qsizetype limit;
        QString expected;
    };
    const QString path = u"/home/ann/src/app/main.cpp"_s; // 26 characters
    // A shortened text may fill its limit exactly: 12 gives the 12 characters ".../main.cpp".
    // Limit 2 still gives three dots, one more than asked for.
    const std::vector<Case> cases = {
        {path, 27, path},
        // At the limit it is shortened; "app" -> "..." gains nothing, so "src" goes too.
        {path, 26, u"/home/ann/.../main.cpp"_s},
        {path, 20, u"/home/.../main.cpp"_s},
        {path, 15, u"/.../main.cpp"_s},
        {path, 12, u".../main.cpp"_s},
        {path, 8, u"...n.cpp"_s},
        {u"src/app/main.cpp"_s, 14, u".../main.cpp"_s},
        {u"a-very-long-file-name.txt"_s, 10, u"...ame.txt"_s},
        {u"abc"_s, 2, u"..."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortenPath(c.path, c.limit), c.expected) << c.path.toStdString() << " / " << c.limit;
}

TEST(PathUtils, PathTexts)
{
    // A trailing delimiter is dropped before the parent is taken. The root and a single relative
    // name are their own parents, so a loop that climbs must stop once the text no longer changes.
    const std::vector<std::pair<QString, QString>> parents = {
        {u"/a/b/"_s, u"/a"_s}, {u"/a/b"_s, u"/a"_s}, {u"/a"_s, u"/"_s}, {u"/"_s, u"/"_s},
        {u"a/b"_s, u"a"_s},    {u"a"_s, u"a"_s},     {u""_s, u""_s},
    };
    for (const auto &[path, parent] : parents)
        EXPECT_EQ(ParentDir(path), parent) << path.toStdString();

    // Empty stays empty, since a delimiter would turn "no folder" into the root.
    EXPECT_EQ(AddTrailingDelimiter(u""_s), u""_s);
    EXPECT_EQ(AddTrailingDelimiter(u"/a"_s), u"/a/"_s);
    EXPECT_EQ(AddTrailingDelimiter(u"/a/"_s), u"/a/"_s);

    EXPECT_EQ(AddPathAndExt(u"/cfg"_s, u"settings"_s, u".ini"_s), u"/cfg/settings.ini"_s);
    // The extension goes only to a name without one, and its leading dot is optional.
    EXPECT_EQ(AddPathAndExt(u"/cfg/"_s, u"my.settings"_s, u"ini"_s), u"/cfg/my.settings"_s);
    EXPECT_EQ(AddPathAndExt(u"/cfg"_s, u"/etc/relayon"_s, u"ini"_s), u"/etc/relayon.ini"_s);
    EXPECT_EQ(AddPathAndExt(u""_s, u"settings"_s, u""_s), u"settings"_s);

    EXPECT_EQ(MakeAbsolutePath(u"/base"_s, u"x/y"_s), u"/base/x/y"_s);
    EXPECT_EQ(MakeAbsolutePath(u"/base"_s, u"/x"_s), u"/x"_s);
    EXPECT_EQ(ExpandPath(u"/x/../y"_s), u"/x/../y"_s);
    // A relative path is cleaned below the current folder and keeps its trailing delimiter, while
    // the absolute one above keeps its "..".
    EXPECT_EQ(ExpandPath(u"x/./z/../y/"_s), QDir::currentPath() + u"/x/y/"_s);

    EXPECT_FALSE(IsAbsolutePath(u""_s));
    EXPECT_FALSE(IsAbsolutePath(u"C:\\x"_s));
    EXPECT_FALSE(IsRealDirName(u"."_s));
    EXPECT_FALSE(IsRealDirName(u".."_s));
    EXPECT_TRUE(IsRealDirName(u"..."_s));
    EXPECT_TRUE(IsRealDirName(u".hidden"_s));

    const QString longPath = u"/"_s + QString(300, u'x');
    EXPECT_EQ(MakeLongPath(longPath), longPath);
}
