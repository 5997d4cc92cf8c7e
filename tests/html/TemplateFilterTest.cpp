/*
 * Feeds small templates, given as lists of lines, to FilterTemplate and compares both of its
 * results: the template with its variable blocks rewritten and the page made from the lines after
 * them. The fixture pins the setup's size, the date and the locale, so the expected texts can be
 * constants. check() joins these with the prefix of a case and compares line by line. The tables
 * cover block limits, settings and placeholders in turn, and the last test calls the date
 * formatting directly.
 */
#include "html/TemplateFilter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::html;

namespace {

// Lines joined by "\n" with "|" at each end, so trailing blanks show in a failure.
std::string shown(const QStringList &lines)
{
    // An empty list gives an empty text, while a list with one empty line gives "||", so the two
    // cannot be confused.
    QString text;
    for (const QString &line : lines)
        text += u'|' + line + u"|\n"_s;
    return text.toStdString();
}

// The prefix stands last and has a default, so a case names it only when it needs another one.
struct FilterCase {
    const char *what;
    QStringList lines;
    QStringList updated;
    QStringList page;
    QString prefix = u"MyProj"_s;
};

// GoogleTest makes a new fixture for each test, so a test may delete the setup file or change the
// context without affecting the next.
class TemplateFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the name and the length matter: the name becomes the setup variable, and 1,500,000
        // bytes become "1.50 MB".
        setup = dir.path() + u"/Setup-4.7.exe"_s;
        QFile file(setup);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1500000));
        context.today = [] { return QDate(2024, 3, 5); };
        context.locale = QLocale(QLocale::Dutch, QLocale::Netherlands); // "dd-MM-yyyy": "-" separates
    }

    // Both comparisons are EXPECTs, so a wrong template does not hide a wrong page, and the table
    // goes on with its next case.
    void check(const FilterCase &c)
    {
        const THtmlRelease release{c.prefix, u"4.7"_s, setup, md5, sha256};
        const TFilteredTemplate result = FilterTemplate(c.lines, release, context);
        EXPECT_EQ(shown(result.updatedTemplate), shown(c.updated)) << c.what;
        EXPECT_EQ(shown(result.page), shown(c.page)) << c.what;
    }

    QTemporaryDir dir;
    QString setup;
    // Invented digests that do not belong to the setup file. Their appearance in the output shows
    // that the filter copies what the release says and does not compute it.
    const QString md5 = u"0123456789abcdef0123456789abcdef"_s;
    const QString sha256 = QString(64, u'e');
    TTemplateContext context;
};

// A block opens only at a line that begins with the marker, in any case and with any text after
// it; a leading blank makes it ordinary text. Inside the block a line is rebuilt as name, " = ",
// value, three blanks and comment, which also drops leading blanks.
TEST_F(TemplateFilterTest, RegionsAndRewrittenBlockLines)
{
    // In the url case the value ends at the first "//", so "https:" remains and the rest becomes
    // the comment. In the last case an indented "-->" does not close the block but becomes a
    // variable of that name. A line without "=" is a name as a whole, "//" included. The blank
    // line defines the empty name, which is why "[%]" is replaced by nothing there.
    const FilterCase cases[] = {
        {"no block: nothing reaches the page",
         {u"<html>"_s, u"[%MyProj-vers]"_s, u""_s},
         {u"<html>"_s, u"[%MyProj-vers]"_s, u""_s},
         {}},
        {"header, block and closing line stay out of the page",
         {u"header"_s, u""_s, u" <!-- #var is not a marker here"_s, u"<!-- #VAR anything"_s,
          u"MyProj-vers = 1.0   //current"_s, u"-->"_s, u"<p>[%MyProj-Vers]</p>"_s, u""_s, u"-->"_s,
          u" <!-- #var stays text"_s},
         {u"header"_s, u""_s, u" <!-- #var is not a marker here"_s, u"<!-- #VAR anything"_s,
          u"MyProj-vers = 4.7   //current"_s, u"-->"_s, u"<p>[%MyProj-Vers]</p>"_s, u""_s, u"-->"_s,
          u" <!-- #var stays text"_s},
         {u"<p>4.7</p>"_s, u""_s, u"-->"_s, u" <!-- #var stays text"_s}},
        {"every release variable, names keep their case, three blanks before the comment",
         {u"<!-- #var"_s, u"\t MyProj-vers=1.0 //current"_s, u"myproj-SETUP = old.exe"_s, u"MYPROJ-md5"_s,
          u"MyProj-sha256 = x"_s, u"MyProj-size = 1 B // was"_s, u"MyProj-date ="_s, u"-->"_s},
         {u"<!-- #var"_s, u"MyProj-vers = 4.7   //current"_s, u"myproj-SETUP = Setup-4.7.exe   "_s,
          u"MYPROJ-md5 = "_s + md5 + u"   "_s, u"MyProj-sha256 = "_s + sha256 + u"   "_s,
          u"MyProj-size = 1.50 MB   // was"_s, u"MyProj-date = 2024-03-05   "_s, u"-->"_s},
         {}},
        {"other products, unknown keys and plain names keep their values",
         {u"<!-- #var"_s, u"other-vers = 2.1 // other product"_s, u"MyProjX-vers = 9"_s, u"vers = 3"_s,
          u"MyProj-version = 5"_s, u"MyProj- vers = 6"_s, u"-->"_s,
          u"[%other-vers] [%MyProjX-vers] [%vers] [%MyProj-version] [%MyProj- vers]"_s},
         {u"<!-- #var"_s, u"other-vers = 2.1   // other product"_s, u"MyProjX-vers = 9   "_s, u"vers = 3   "_s,
          u"MyProj-version = 5   "_s, u"MyProj- vers = 6   "_s, u"-->"_s,
          u"[%other-vers] [%MyProjX-vers] [%vers] [%MyProj-version] [%MyProj- vers]"_s},
         {u"2.1 9 3 5 6"_s}},
        {"a prefix with a dash never matches",
         {u"<!-- #var"_s, u"my-app-vers = 1.0"_s, u"-->"_s},
         {u"<!-- #var"_s, u"my-app-vers = 1.0   "_s, u"-->"_s},
         {},
         u"my-app"_s},
        {"a value is cut at its first \"//\"",
         {u"<!-- #var"_s, u"url = https://example.org/dl // where"_s, u"-->"_s, u"[%url]"_s},
         {u"<!-- #var"_s, u"url = https:   //example.org/dl // where"_s, u"-->"_s, u"[%url]"_s},
         {u"https:"_s}},
        {"odd lines in a block are assignments; a marker inside a block keeps it open",
         {u"<!-- #var"_s, u"   "_s, u"no equals // sign"_s, u"="_s, u"  -->"_s, u"<!-- #var again"_s,
          u"x = 1"_s, u"-->"_s, u"[%no equals // sign][%]"_s},
         {u"<!-- #var"_s, u" =    "_s, u"no equals // sign =    "_s, u" =    "_s, u"--> =    "_s,
          u"<!-- #var again"_s, u"x = 1   "_s, u"-->"_s, u"[%no equals // sign][%]"_s},
         {u""_s}},
    };
    for (const FilterCase &c : cases)
        check(c);
}

// Settings apply from their line downwards, while the page uses the first definition of a
// variable. The page therefore shows "1.50 MB" although the later size lines are rewritten with a
// comma.
TEST_F(TemplateFilterTest, SettingsTakeEffectForTheLinesBelowThem)
{
    // An empty Decimal-Sep leaves the comma in force, and a setting is not a variable, so its
    // placeholder stays. For dates, "2 us" counts as format 2 because a blank follows the digit.
    // Both 7 and "2x" fall back to the year-first form, even though format 2 was in force just
    // before.
    const FilterCase cases[] = {
        {"decimal separator",
         {u"<!-- #var"_s, u"MyProj-size = 0"_s, u"decimal-sep = , // comma"_s, u"MyProj-size = 0"_s,
          u"Decimal-Sep ="_s, u"MyProj-size"_s, u"-->"_s, u"[%MyProj-size] [%decimal-sep]"_s},
         {u"<!-- #var"_s, u"MyProj-size = 1.50 MB   "_s, u"decimal-sep = ,   // comma"_s,
          u"MyProj-size = 1,50 MB   "_s, u"Decimal-Sep =    "_s, u"MyProj-size = 1,50 MB   "_s, u"-->"_s,
          u"[%MyProj-size] [%decimal-sep]"_s},
         {u"1.50 MB [%decimal-sep]"_s}},
        {"date format, set after the first date line",
         {u"<!-- #var"_s, u"MyProj-date = x"_s, u"date-format = 1"_s, u"MyProj-date = x"_s,
          u"DATE-FORMAT = 2 us // regional separator"_s, u"MyProj-date"_s, u"date-format = 7"_s, u"MyProj-date"_s,
          u"date-format = 2x"_s, u"MyProj-date"_s, u"-->"_s, u"[%MyProj-date]"_s},
         {u"<!-- #var"_s, u"MyProj-date = 2024-03-05   "_s, u"date-format = 1   "_s, u"MyProj-date = 5.3.2024   "_s,
          u"DATE-FORMAT = 2 us   // regional separator"_s, u"MyProj-date = 03-05-2024   "_s,
          u"date-format = 7   "_s, u"MyProj-date = 2024-03-05   "_s, u"date-format = 2x   "_s,
          u"MyProj-date = 2024-03-05   "_s, u"-->"_s, u"[%MyProj-date]"_s},
         {u"2024-03-05"_s}},
    };
    for (const FilterCase &c : cases)
        check(c);
}

// Names are compared without regard to case, so "B = second" is a second definition of b and is
// ignored on the page. The value of b is the text "[%a]", which is inserted as it stands.
TEST_F(TemplateFilterTest, PlaceholdersUseTheFirstDefinitionAndAreNotScannedAgain)
{
    // Unknown names and the unclosed "[%a" at the end of the line stay as text; "[%]" stays too,
    // since no line here defines an empty name. In the second case the first body line comes
    // before b is defined and keeps "[%b]". The line below the second block gets 2 for b but still
    // 1 for a.
    const FilterCase cases[] = {
        {"placeholders",
         {u"<!-- #var"_s, u"a = 1"_s, u"b = [%a]"_s, u"B = second"_s, u"MyProj-vers = 1.0"_s,
          u"myproj-VERS = 2.0"_s, u"-->"_s,
          u"[%a][%A] [%b] [%unknown] [%] [% a] [%MYPROJ-vers] [%a"_s},
         {u"<!-- #var"_s, u"a = 1   "_s, u"b = [%a]   "_s, u"B = second   "_s, u"MyProj-vers = 4.7   "_s,
          u"myproj-VERS = 4.7   "_s, u"-->"_s, u"[%a][%A] [%b] [%unknown] [%] [% a] [%MYPROJ-vers] [%a"_s},
         {u"11 [%a] [%unknown] [%] [% a] 4.7 [%a"_s}},
        {"a block in the body adds variables for the lines below it",
         {u"<!-- #var"_s, u"a = 1"_s, u"-->"_s, u"[%a] [%b]"_s, u"<!-- #var"_s, u"b = 2"_s, u"a = 3"_s, u"-->"_s,
          u"[%a] [%b]"_s},
         {u"<!-- #var"_s, u"a = 1   "_s, u"-->"_s, u"[%a] [%b]"_s, u"<!-- #var"_s, u"b = 2   "_s, u"a = 3   "_s,
          u"-->"_s, u"[%a] [%b]"_s},
         {u"1 [%b]"_s, u"1 2"_s}},
    };
    for (const FilterCase &c : cases)
        check(c);
}

TEST_F(TemplateFilterTest, MissingSetupFileCountsAsEmpty)
{
    // SetUp has created the file. If it were still there, the size would be 1.50 MB.
    ASSERT_TRUE(QFile::remove(setup));
    check({"missing setup", {u"<!-- #var"_s, u"MyProj-size = 1 kB"_s, u"-->"_s},
           {u"<!-- #var"_s, u"MyProj-size = 0 B   "_s, u"-->"_s}, {}});
}

// The lists' names for a page's links; empty when the run wrote none.
TEST_F(TemplateFilterTest, ChecksumListVariablesNameTheLists)
{
    // The bar between the two placeholders keeps two empty values visible as a line with only "|".
    const QStringList lines{u"<!-- #var"_s, u"MyProj-sha256sums = old"_s, u"MyProj-MD5SUMS = old"_s, u"-->"_s,
                            u"[%MyProj-sha256sums]|[%MyProj-md5sums]"_s};
    THtmlRelease release{u"MyProj"_s, u"4.7"_s, setup, md5, sha256};
    // Without list paths both variables are still known: they become empty, and neither the old
    // value nor the placeholder remains.
    EXPECT_EQ(FilterTemplate(lines, release, context).page, QStringList{u"|"_s});
    // The lists are not created on disk; the page needs only their names, and the folder part of
    // the path is dropped.
    release.sha256List = dir.path() + u"/Setup-4.7.sha256sums"_s;
    release.md5List = dir.path() + u"/Setup-4.7.md5sums"_s;
    EXPECT_EQ(FilterTemplate(lines, release, context).page,
              QStringList{u"Setup-4.7.sha256sums|Setup-4.7.md5sums"_s});
}

// No fixture is needed because the locale is passed in. Only format 2 takes its separator from it:
// a dot for Germany, a slash for the United States.
TEST(TemplateDate, MonthFirstFormatUsesTheRegionalSeparator)
{
    // Day 1 and month 12 show both the order and the padding: format 2 writes 12.01.2031 with a
    // leading zero, format 1 writes 1.12.2031 without one.
    const QDate date(2031, 12, 1);
    EXPECT_EQ(FormatTemplateDate(date, 2, QLocale(QLocale::German, QLocale::Germany)), u"12.01.2031"_s);
    EXPECT_EQ(FormatTemplateDate(date, 2, QLocale(QLocale::English, QLocale::UnitedStates)), u"12/01/2031"_s);
    EXPECT_EQ(FormatTemplateDate(date, 1, QLocale::c()), u"1.12.2031"_s);
    EXPECT_EQ(FormatTemplateDate(date, 0, QLocale::c()), u"2031-12-01"_s);
}

} // namespace
