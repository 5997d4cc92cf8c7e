/*
 * Checks the history functions on three levels: a string list or combo box, an ini object in
 * memory, and an ini file named by its path. AddToHistory changes a list in place, SaveHistory
 * writes a list as numbered keys under a prefix, and LoadHistory reads such keys back. The tests
 * share just the section and prefix constants, so they can run in any order.
 */
#include "ui/HistoryList.h"

#include "tasks/IniFile.h"
#include "testsupport/GuiApp.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

const QString kSection = u"Dirs"_s;
// The tests below spell out keys such as History0, so they hold as long as this default prefix is
// "History".
const QString kPrefix = DefaultHistoryPrefix();

} // namespace

TEST(HistoryList, AddMovesKnownTextsUpAndDropsTheOldestOfAFullList)
{
    struct Case {
        const char *name;
        QStringList before;
        QString text;
        int max;
        Qt::CaseSensitivity cs;
        QStringList after;
    };
    // In the known-text row C matches c, which leaves the list before C goes on top: three entries
    // stay three. In the row before it, d matches nothing and pushes c out.
    const Case cases[] = {
        {"new text on top", {u"b"_s, u"c"_s}, u"a"_s, 5, Qt::CaseInsensitive, {u"a"_s, u"b"_s, u"c"_s}},
        {"other letter case moves up with the new spelling",
         {u"/x"_s, u"/Home/Ann"_s, u"/y"_s}, u"/home/ann"_s, 5, Qt::CaseInsensitive,
         {u"/home/ann"_s, u"/x"_s, u"/y"_s}},
        {"local paths compare with letter case",
         {u"/x"_s, u"/Home/Ann"_s}, u"/home/ann"_s, 5, Qt::CaseSensitive,
         {u"/home/ann"_s, u"/x"_s, u"/Home/Ann"_s}},
        {"full list loses its last entry", {u"a"_s, u"b"_s, u"c"_s}, u"d"_s, 3, Qt::CaseInsensitive,
         {u"d"_s, u"a"_s, u"b"_s}},
        {"a known text in a full list drops nothing", {u"a"_s, u"b"_s, u"c"_s}, u"C"_s, 3,
         Qt::CaseInsensitive, {u"C"_s, u"a"_s, u"b"_s}},
        {"empty text changes nothing", {u"a"_s}, QString(), 3, Qt::CaseInsensitive, {u"a"_s}},
    };
    for (const Case &c : cases) {
        QStringList list = c.before;
        AddToHistory(list, c.text, c.max, c.cs);
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST(HistoryList, ComboBoxUsesItsDropDownCountAndSelectsTheTopEntry)
{
    test::EnsureGuiApp();
    QComboBox combo;
    combo.setEditable(true);
    // This property serves as the history limit: after four additions "one" has fallen out.
    combo.setMaxVisibleItems(3);
    for (const QString &text : {u"one"_s, u"two"_s, u"three"_s, u"four"_s})
        AddToHistory(combo, text);
    EXPECT_EQ(ComboItems(combo), (QStringList{u"four"_s, u"three"_s, u"two"_s}));
    // Matches "two" in the last place despite the letter case, so it moves up and nothing drops
    // out.
    AddToHistory(combo, u"TWO"_s);
    EXPECT_EQ(ComboItems(combo), (QStringList{u"TWO"_s, u"four"_s, u"three"_s}));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.currentText(), u"TWO"_s);
}

TEST(HistoryList, QuotesTravelAsHashSignsAndComeBack)
{
    const QStringList entries{u"say \"hi\""_s, u"plain"_s, u"\"quoted\""_s};
    TIniFile ini;
    // The first flag swaps quotes for hash signs, 50 is the limit, and the last flag erases old
    // keys.
    SaveHistory(ini, kSection, kPrefix, true, 50, entries, true);
    EXPECT_EQ(ini.readString(kSection, u"History0"_s), u"say #hi#"_s);
    EXPECT_EQ(ini.readString(kSection, u"History2"_s), u"#quoted#"_s);

    // Through the bytes of a written file, where a value in double quotes
    // would be at risk.
    const TIniFile reread = TIniFile::fromBytes(ini.toBytes());
    QStringList loaded;
    ASSERT_TRUE(LoadHistory(reread, kSection, kPrefix, true, 50, loaded));
    EXPECT_EQ(loaded, entries);

    QStringList raw;
    LoadHistory(reread, kSection, kPrefix, false, 50, raw);
    EXPECT_EQ(raw.first(), u"say #hi#"_s) << "without the flag a # stays a #";
}

TEST(HistoryList, LoadReadsUpToTheMaximumSkipsGapsAndNeedsTheSection)
{
    TIniFile ini = TIniFile::fromText(u"[Dirs]\r\nHistory0=a\r\nHistory1=\r\nHistory2=c\r\n"
                                      u"History3=d\r\nOther=x\r\n"_s);
    // The old entry shows that a successful load replaces the list instead of appending to it.
    // With a maximum of 3, History2 is the last key read.
    QStringList list{u"old"_s};
    ASSERT_TRUE(LoadHistory(ini, kSection, kPrefix, false, 3, list));
    EXPECT_EQ(list, (QStringList{u"a"_s, u"c"_s})) << "keys 0 to max - 1, empty values skipped";

    // A missing section gives false and leaves the caller's list alone.
    QStringList untouched{u"keep"_s};
    EXPECT_FALSE(LoadHistory(ini, u"Missing"_s, kPrefix, false, 3, untouched));
    EXPECT_EQ(untouched, QStringList{u"keep"_s});
}

TEST(HistoryList, SaveWritesAtMostTheMaximumAndEraseDropsOldKeys)
{
    TIniFile ini;
    SaveHistory(ini, kSection, u"Dir"_s, false, 50, {u"1"_s, u"2"_s, u"3"_s, u"4"_s}, true);
    // Writes Dir0=a and Dir1=b; c is over the limit of 2, while Dir2 and Dir3 still hold 3 and 4
    // from the first save.
    SaveHistory(ini, kSection, u"Dir"_s, false, 2, {u"a"_s, u"b"_s, u"c"_s}, false);
    EXPECT_EQ(ini.keyNames(kSection), (QStringList{u"Dir0"_s, u"Dir1"_s, u"Dir2"_s, u"Dir3"_s}))
        << "without erasing, entries of a longer list stay";
    EXPECT_EQ(ini.readString(kSection, u"Dir1"_s), u"b"_s);

    SaveHistory(ini, kSection, u"Dir"_s, false, 2, {u"a"_s, u"b"_s, u"c"_s}, true);
    EXPECT_EQ(ini.keyNames(kSection), (QStringList{u"Dir0"_s, u"Dir1"_s}));
}

TEST(HistoryList, SavingByFileNameKeepsOtherSectionsAndNeverOverwritesAnUnreadableFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"settings.ini"_s);
    TIniFile other;
    other.writeString(u"Config"_s, u"LastDir"_s, u"/tmp"_s);
    ASSERT_TRUE(other.save(name));

    // Must stop the test on failure, as the next line dereferences the load result. Saving by name
    // has to keep what the file already held, or the Config section would be lost.
    ASSERT_TRUE(SaveHistory(name, kSection, kPrefix, false, 50, {u"x"_s}, true));
    const TIniFile written = *TIniFile::load(name);
    EXPECT_EQ(written.readString(u"Config"_s, u"LastDir"_s), u"/tmp"_s);
    QStringList loaded;
    EXPECT_TRUE(LoadHistory(name, kSection, kPrefix, false, 50, loaded));
    EXPECT_EQ(loaded, QStringList{u"x"_s});

    // A name that cannot be read as a file (here a folder) is reported.
    const QString folder = dir.filePath(u"folder"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    QString error;
    // A failure returns false and fills the error text, and the folder must still be there
    // afterwards.
    EXPECT_FALSE(SaveHistory(folder, kSection, kPrefix, false, 50, {u"x"_s}, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const QString missing = dir.filePath(u"new.ini"_s);
    EXPECT_TRUE(SaveHistory(missing, kSection, kPrefix, false, 50, {u"y"_s}, true))
        << "a file that does not exist yet is created";
}
