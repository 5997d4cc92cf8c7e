#include "tasks/VersionNaming.h"

#include "ProgramVersion.h"
#include "base/FileNames.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

TEST(VersionNamingTest, ReadNextNumberTakesOneFieldFromTheFront)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Row {
        QString input;
        QChar separator;
        qint64 expected;
        QString rest;
    };
    // The calls pass -1 as the fallback, so -1 here mostly means that the field was not a plain
    // decimal number within qint64. The field and its separator are taken off the string even
    // then, so "beta.2" still leaves "2". Blanks before the number are accepted, blanks after it
    // are not.
    const Row rows[] = {
        {u"4.7.3.12"_s, u'.', 4, u"7.3.12"_s},
        {u"  4.7"_s, u'.', 4, u"7"_s},
        {u"12"_s, u'.', 12, u""_s},
        {u""_s, u'.', -1, u""_s},
        {u"   "_s, u'.', -1, u""_s},
        {u".7"_s, u'.', -1, u"7"_s},           // empty field
        {u"4 .7"_s, u'.', -1, u"7"_s},         // trailing blank
        {u"4 beta"_s, u'.', -1, u""_s},
        {u"beta.2"_s, u'.', -1, u"2"_s},
        {u"0x10.1"_s, u'.', -1, u"1"_s},       // decimal only
        {u"\u0664.1"_s, u'.', -1, u"1"_s},     // ASCII digits only
        {u"-3.1"_s, u'.', -3, u"1"_s},
        {u"+3.1"_s, u'.', 3, u"1"_s},
        {u"-.1"_s, u'.', -1, u"1"_s},
        {u"007"_s, u'.', 7, u""_s},
        {u"9223372036854775807"_s, u'.', kMax, u""_s},
        {u"9223372036854775808"_s, u'.', -1, u""_s},
        {u"-9223372036854775808"_s, u'.', kMin, u""_s},
        {u"-9223372036854775809"_s, u'.', -1, u""_s},
        {u"4,7.1"_s, u',', 4, u"7.1"_s},
        {u"4.7"_s, u',', -1, u""_s},           // "4.7" is the whole field
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        // ReadNextNumber shortens the string it is given, so each row works on a copy and the
        // remainder can be checked afterwards.
        QString s = row.input;
        EXPECT_EQ(ReadNextNumber(s, row.separator, -1), row.expected);
        EXPECT_EQ(s, row.rest);
    }
}

TEST(VersionNamingTest, ReadNextNumberConsumesFieldsInOrder)
{
    // The last field is "4 beta", which is no number as a whole, so the fourth read gives the
    // fallback 0 instead of 4 and still empties the string.
    QString s = u"1.2.3.4 beta"_s;
    EXPECT_EQ(ReadNextNumber(s, u'.', 0), 1);
    EXPECT_EQ(ReadNextNumber(s, u'.', 0), 2);
    EXPECT_EQ(ReadNextNumber(s, u'.', 0), 3);
    EXPECT_EQ(ReadNextNumber(s, u'.', 0), 0);
    EXPECT_EQ(s, QString());
    // Nothing is left to read here. A fallback other than 0 shows that the result is the one
    // passed to this call.
    EXPECT_EQ(ReadNextNumber(s, u'.', 9), 9);
}

TEST(VersionNamingTest, VersionNameAndTextForEveryLevel)
{
    struct Row {
        QString version;
        int levels;
        QString name;
        QString text;
    };
    const Row rows[] = {
        {u"4.7.3.12"_s, 0, u""_s, u""_s},
        {u"4.7.3.12"_s, 1, u"4"_s, u"4"_s},
        {u"4.7.3.12"_s, 2, u"4.7"_s, u"4.7"_s},
        {u"4.7.3.12"_s, 3, u"4.7.03"_s, u"4.7.3"_s},
        {u"4.7.3.12"_s, 4, u"4.7.0312"_s, u"4.7.3.12"_s},
        // fields 3 and 4 get at least two digits and are never cut
        {u"4.7.1.23"_s, 4, u"4.7.0123"_s, u"4.7.1.23"_s},
        {u"4.7.12.3"_s, 4, u"4.7.1203"_s, u"4.7.12.3"_s},
        {u"4.7.123.4567"_s, 4, u"4.7.1234567"_s, u"4.7.123.4567"_s},
        {u"10.20.30.40"_s, 4, u"10.20.3040"_s, u"10.20.30.40"_s},
        // fields 1 and 2 lose their leading zeros
        {u"04.007.3.12"_s, 4, u"4.7.0312"_s, u"4.7.3.12"_s},
        // missing and malformed fields count as 0
        {u"4.7"_s, 4, u"4.7.0000"_s, u"4.7.0.0"_s},
        {u"1.2.3.4 beta"_s, 4, u"1.2.0300"_s, u"1.2.3.0"_s},
        {u"4. 7"_s, 2, u"4.7"_s, u"4.7"_s},
        {u""_s, 2, u"0.0"_s, u"0.0"_s},
        {u"4.7.-3.5"_s, 4, u"4.7.-0305"_s, u"4.7.-3.5"_s},
        {u"4.7.3.12.99"_s, 4, u"4.7.0312"_s, u"4.7.3.12"_s},
        // outside the range of levels
        {u"4.7.3.12"_s, -1, u""_s, u""_s},
        {u"4.7.3.12"_s, 5, u"4.7.0312"_s, u"4.7.3.12"_s},
    };
    for (const Row &row : rows) {
        // The same version appears at several levels, so the trace needs both values to identify a
        // row.
        SCOPED_TRACE(row.version.toStdString() + " at " + std::to_string(row.levels));
        EXPECT_EQ(MakeVersionName(row.version, row.levels), row.name);
        EXPECT_EQ(MakeVersionText(row.version, row.levels), row.text);
    }
}

TEST(VersionNamingTest, VersionedSetupPathStaysInTheSetupFolder)
{
    struct Row {
        QString setup;
        QString version;
        int level;
        QString expected;
    };
    // The version goes in front of the last extension of the file name, so app.tar.gz becomes
    // app.tar-1.2.gz. A dot in a folder name must not be taken for an extension: /rel.2/Setup has
    // none, and the version goes at the very end.
    const Row rows[] = {
        {u"/build/MyAppSetup.exe"_s, u"4.7.3.12"_s, 4, u"/build/MyAppSetup-4.7.0312.exe"_s},
        {u"/build/MyAppSetup.exe"_s, u"4.7.3.12"_s, 1, u"/build/MyAppSetup-4.exe"_s},
        {u"/build/Setup"_s, u"4.7"_s, 2, u"/build/Setup-4.7"_s},
        {u"/rel.2/Setup"_s, u"4.7"_s, 2, u"/rel.2/Setup-4.7"_s},
        {u"/rel/app.tar.gz"_s, u"1.2"_s, 2, u"/rel/app.tar-1.2.gz"_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(VersionedSetupPath(row.setup, row.version, row.level), row.expected);
}

TEST(VersionNamingTest, CleanupPatternForEveryRetention)
{
    struct Row {
        QString setup;
        QString version;
        int keep;
        QString pattern;
        // Compared element by element, so the order matters: md5, sha256, then sig.
        std::array<QString, 3> companions;
    };
    // The value of keep is the number of leading version fields that are fixed in the pattern, and
    // the star stands for the rest. Patterns hold the file name without its folder. The checksum
    // patterns replace the setup's extension, whereas the signature pattern appends to it, giving
    // .exe.sig. As wildcards these are broader than the clean-up rules: "MyAppSetup-4*.exe" also
    // covers MyAppSetup-40.1.exe, which the rules refuse at retention 1.
    const Row rows[] = {
        {u"/b/MyAppSetup.exe"_s, u"4.7.3.12"_s, 0, u"MyAppSetup-*.exe"_s,
         {u"MyAppSetup-*.md5"_s, u"MyAppSetup-*.sha256"_s, u"MyAppSetup-*.exe.sig"_s}},
        {u"/b/MyAppSetup.exe"_s, u"4.7.3.12"_s, 1, u"MyAppSetup-4*.exe"_s,
         {u"MyAppSetup-4*.md5"_s, u"MyAppSetup-4*.sha256"_s, u"MyAppSetup-4*.exe.sig"_s}},
        {u"/b/MyAppSetup.exe"_s, u"4.7.3.12"_s, 2, u"MyAppSetup-4.7*.exe"_s,
         {u"MyAppSetup-4.7*.md5"_s, u"MyAppSetup-4.7*.sha256"_s, u"MyAppSetup-4.7*.exe.sig"_s}},
        {u"/b/MyAppSetup.exe"_s, u"4.7.3.12"_s, 3, u"MyAppSetup-4.7.03*.exe"_s,
         {u"MyAppSetup-4.7.03*.md5"_s, u"MyAppSetup-4.7.03*.sha256"_s,
          u"MyAppSetup-4.7.03*.exe.sig"_s}},
        {u"/b/MyAppSetup.exe"_s, u"4.7.3.12"_s, 4, u"MyAppSetup-4.7.0312*.exe"_s,
         {u"MyAppSetup-4.7.0312*.md5"_s, u"MyAppSetup-4.7.0312*.sha256"_s,
          u"MyAppSetup-4.7.0312*.exe.sig"_s}},
        {u"/b/Setup"_s, u"4.7"_s, 0, u"Setup-*"_s,
         {u"Setup-*.md5"_s, u"Setup-*.sha256"_s, u"Setup-*.sig"_s}},
        {u"/rel.2/Setup.exe"_s, u"4.7"_s, 2, u"Setup-4.7*.exe"_s,
         {u"Setup-4.7*.md5"_s, u"Setup-4.7*.sha256"_s, u"Setup-4.7*.exe.sig"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern.toStdString());
        EXPECT_EQ(CleanupPattern(row.setup, row.version, row.keep), row.pattern);
        // The companions are derived from the finished pattern, so they carry the same fixed
        // fields as the setup pattern.
        EXPECT_EQ(CompanionPatterns(row.pattern), row.companions);
    }
    // A retention the window cannot offer removes nothing.
    EXPECT_EQ(CleanupPattern(u"/b/Setup.exe"_s, u"4.7"_s, -1), QString());
    // Version naming treats level 5 like 4, but here a value past the range must not fall back to
    // a valid one, since that would delete files.
    EXPECT_EQ(CleanupPattern(u"/b/Setup.exe"_s, u"4.7"_s, 5), QString());
}

// Whether the clean-up of a run that publishes `version` of `setup` with
// retention `keep` removes the file `name` (the setup's versions and their
// companions alike).
// Names are read at `level`, the task's version level.
bool removes(const QString &setup, const QString &version, int keep, const QString &name,
             Qt::CaseSensitivity cs = Qt::CaseSensitive, const QStringList &excluded = {}, int level = 4)
{
    for (TCleanupRule rule : CleanupRules(setup, version, level, keep, cs)) {
        rule.Excluded = excluded;
        if (MatchesCleanup(rule, name))
            return true;
    }
    return false;
}

// Local folders compare names with case, FTP listings without: each row
// says what a run publishing 4.7.3.12 of Setup.exe removes in either.
TEST(VersionNamingTest, CleanupRemovesOnlyEarlierVersionNamesOfTheSetup)
{
    struct Row {
        int keep;
        QString name;
        bool removedLocally;
        bool removedOnFtp;
    };
    // An accepted version has one or two fields without leading zeros, or goes on with the padded
    // third field and, joined to it, the padded fourth. So 4.7.03 and 4.7.0312 count. In 4.7.031
    // the "03" would leave a fourth field of one digit, and "031" is no third field because
    // padding never produces it. Checksum and sums files replace the extension, and signatures are
    // appended to the setup or to the sha256sums file, but not to md5sums. A number too large for
    // qint64 is refused as well.
    const Row rows[] = {
        // retention "never": every version and its companions
        {0, u"Setup-4.6.exe"_s, true, true},
        {0, u"Setup-4.exe"_s, true, true},
        {0, u"Setup-4.6.0000.exe"_s, true, true},
        {0, u"Setup-40.1.exe"_s, true, true},
        {0, u"Setup-4.7.0312.exe"_s, true, true},
        {0, u"Setup-4.6.md5"_s, true, true},
        {0, u"Setup-4.6.sha256"_s, true, true},
        {0, u"Setup-4.6.0000.exe.sig"_s, true, true},
        {0, u"Setup-4.6.sha256sums"_s, true, true},
        {0, u"Setup-4.6.0000.md5sums"_s, true, true},
        {0, u"Setup-4.6.0000.sha256sums.sig"_s, true, true},
        // ... but no other product's files that share the beginning
        {0, u"Setup-Pro-2.0.exe"_s, false, false},
        {0, u"Setup-x64-4.7.0312.exe"_s, false, false},
        {0, u"Setup-manual.exe"_s, false, false},
        {0, u"Setup-Pro-2.0.md5"_s, false, false},
        {0, u"Setup-x64-4.7.0312.sha256"_s, false, false},
        {0, u"Setup-x64-4.7.0312.exe.sig"_s, false, false},
        {0, u"Setup-manual.exe.sig"_s, false, false},
        {0, u"Setup-x64-4.7.0312.sha256sums.sig"_s, false, false},
        {0, u"Setup-Pro-2.0.md5sums"_s, false, false},
        {0, u"Setup-4.6.exe.sha256sums"_s, false, false},
        {0, u"Setup-4.6.md5sums.sig"_s, false, false},
        {0, u"Setup.exe"_s, false, false},
        {0, u"Setup-.exe"_s, false, false},
        {0, u"Setup-4.6.exe.bak"_s, false, false},
        {0, u"Setup-4.6.exe.md5"_s, false, false},
        {0, u"Setup-4.6.zip"_s, false, false},
        // ... and no version in a shape version naming never writes
        {0, u"Setup-04.6.exe"_s, false, false},
        {0, u"Setup-4.06.exe"_s, false, false},
        {0, u"Setup-4.7.3.exe"_s, false, false},
        {0, u"Setup-4.7.031.exe"_s, false, false},
        {0, u"Setup-4.7.03.12.exe"_s, false, false},
        {0, u"Setup-4..7.exe"_s, false, false},
        {0, u"Setup-4.7..exe"_s, false, false},
        {0, u"Setup--4.6.exe"_s, false, false},
        {0, u"Setup-4.6 .exe"_s, false, false},
        {0, u"Setup-\u0664.exe"_s, false, false},
        {0, u"Setup-99999999999999999999.exe"_s, false, false},
        // case: only an FTP listing ignores it
        {0, u"SETUP-4.6.EXE"_s, false, true},
        {0, u"setup-4.6.exe.SIG"_s, false, true},
        {0, u"SETUP-4.6.SHA256SUMS.sig"_s, false, true},
        {0, u"SETUP-PRO-2.0.EXE"_s, false, false},
        // retention 1 and 2: the fixed part ends with its field
        {1, u"Setup-4.exe"_s, true, true},
        {1, u"Setup-4.6.0000.exe.sig"_s, true, true},
        {1, u"Setup-40.1.exe"_s, false, false},
        {1, u"Setup-41.md5"_s, false, false},
        {1, u"Setup-3.9.exe"_s, false, false},
        {2, u"Setup-4.7.exe"_s, true, true},
        {2, u"Setup-4.7.0200.exe"_s, true, true},
        {2, u"Setup-4.70.exe"_s, false, false},
        {2, u"Setup-4.75.0100.md5"_s, false, false},
        {2, u"Setup-4.6.exe"_s, false, false},
        {2, u"Setup-4.exe"_s, false, false},
        // retention 3: "03" cannot go on as a third field, so what follows
        // it is the fourth
        {3, u"Setup-4.7.03.exe"_s, true, true},
        {3, u"Setup-4.7.0311.exe"_s, true, true},
        {3, u"Setup-4.7.03120.sha256"_s, true, true},
        {3, u"Setup-4.7.0412.exe"_s, false, false},
        {3, u"Setup-4.7.031.exe"_s, false, false},
        {3, u"Setup-4.7.exe"_s, false, false},
        // retention 4: only this version; a digit more is another build
        {4, u"Setup-4.7.0312.exe"_s, true, true},
        {4, u"Setup-4.7.0312.md5"_s, true, true},
        {4, u"Setup-4.7.03120.exe"_s, false, false},
        {4, u"Setup-4.7.03125.exe.sig"_s, false, false},
        {4, u"Setup-4.7.0312.sha256sums.sig"_s, true, true},
        {4, u"Setup-4.7.03120.sha256sums"_s, false, false},
        {4, u"Setup-4.7.0311.exe"_s, false, false},
        {4, u"Setup-4.7.03.exe"_s, false, false},
        // a retention the window cannot offer removes nothing
        {-1, u"Setup-4.6.exe"_s, false, false},
        {5, u"Setup-4.6.exe"_s, false, false},
    };
    for (const Row &row : rows) {
        // With Qt's string builder enabled, the + operators yield a builder object, so the outer
        // QString makes a real string before toStdString is called.
        SCOPED_TRACE(QString(QString::number(row.keep) + u" ~ "_s + row.name).toStdString());
        // Each row is tried twice with the same setup, version and retention. Only the case
        // sensitivity differs, so a row with two different results depends on case alone.
        EXPECT_EQ(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, row.keep, row.name), row.removedLocally);
        EXPECT_EQ(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, row.keep, row.name, Qt::CaseInsensitive),
                  row.removedOnFtp);
    }
}

// The setup's own name is taken literally, whatever characters it has, and
// companions follow the names the run gives them.
TEST(VersionNamingTest, CleanupTakesTheSetupNameLiterally)
{
    struct Row {
        QString setup;
        QString version;
        int keep;
        QString name;
        bool removed;
    };
    const Row rows[] = {
        {u"/b/Set*up.exe"_s, u"4.7"_s, 0, u"Set*up-4.6.exe"_s, true},
        {u"/b/Set*up.exe"_s, u"4.7"_s, 0, u"SetXup-4.6.exe"_s, false},
        {u"/b/Setup?.exe"_s, u"4.7"_s, 0, u"Setup2-4.6.exe"_s, false},
        {u"/b/Setup[x].exe"_s, u"4.7"_s, 0, u"Setup[x]-4.6.exe"_s, true},
        {u"/b/Setup[x].exe"_s, u"4.7"_s, 0, u"Setupx-4.6.exe"_s, false},
        {u"/b/My.App.exe"_s, u"4.7"_s, 0, u"My.App-4.6.exe"_s, true},
        {u"/b/My.App.exe"_s, u"4.7"_s, 0, u"My.App-4.6.md5"_s, true},
        {u"/b/My.App.exe"_s, u"4.7"_s, 0, u"My.App.exe"_s, false},
        {u"/rel.2/Setup.exe"_s, u"4.7"_s, 2, u"Setup-4.7.exe"_s, true},
        // Without an extension the checksum file of Setup-4.7.03 is
        // Setup-4.7.md5 and that of Setup-4.7 is Setup-4.md5.
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.7"_s, true},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.7.0300"_s, true},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.7.sig"_s, true},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.7.md5"_s, true},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.md5"_s, true},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.70"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.6"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-4.6.md5"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 2, u"Setup-5.md5"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 0, u"Setup-manual"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 0, u"Setup-manual.md5"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 0, u"Setup-manual.sig"_s, false},
        {u"/b/Setup"_s, u"4.7"_s, 0, u"Setup-3.sig"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString(row.setup + u" "_s + QString::number(row.keep) + u" ~ "_s + row.name).toStdString());
        EXPECT_EQ(removes(row.setup, row.version, row.keep, row.name), row.removed);
    }
}

// The task's level says how the third group of a name is read: at level 4
// it holds fields 3 and 4, each with two digits or more.
TEST(VersionNamingTest, CleanupReadsNamesAtTheTasksLevel)
{
    struct Row {
        QString version;
        int level;
        int keep;
        QString name;
        bool removed;
    };
    const Row rows[] = {
        // 4.7.1205 can only be 4.7.12.05 at level 4
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1205.exe"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1205.md5"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1205.sha256"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1205.exe.sig"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1205.sha256sums.sig"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1299.exe"_s, true},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.12.exe"_s, true}, // named at level 3 before
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1105.exe"_s, false},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.12050.exe"_s, false}, // 4.7.120.50, later
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.12012.exe"_s, false}, // 4.7.120.12
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.120.exe"_s, false},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.1.exe"_s, false},
        // 4.7.12.123 or 4.7.121.23: the name may be a version that stays
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.12123.exe"_s, false},
        {u"4.7.12.7"_s, 4, 3, u"MyAppSetup-4.7.12100.exe"_s, false},
        {u"4.7.3.7"_s, 4, 3, u"MyAppSetup-4.7.03123.exe"_s, true}, // "031" is no field
        {u"4.7.3.7"_s, 4, 3, u"MyAppSetup-4.7.0305.exe"_s, true},
        {u"4.7.120.7"_s, 4, 3, u"MyAppSetup-4.7.12005.exe"_s, true}, // "005" is no field
        {u"4.7.120.7"_s, 4, 3, u"MyAppSetup-4.7.1205.exe"_s, false},
        {u"4.7.123.7"_s, 4, 3, u"MyAppSetup-4.7.12305.exe"_s, false}, // or 4.7.12.305
        // at level 3 the third group is field 3 alone
        {u"4.7.12.7"_s, 3, 3, u"MyAppSetup-4.7.12.exe"_s, true},
        {u"4.7.12.7"_s, 3, 3, u"MyAppSetup-4.7.1205.exe"_s, false},
        {u"4.7.12.7"_s, 3, 3, u"MyAppSetup-4.7.120.exe"_s, false},
        {u"4.7.3.7"_s, 3, 3, u"MyAppSetup-4.7.0312.exe"_s, true}, // named at level 4 before
        {u"4.7.123.7"_s, 3, 3, u"MyAppSetup-4.7.123.exe"_s, true},
        {u"4.7.123.7"_s, 3, 3, u"MyAppSetup-4.7.12.exe"_s, false},
        // a retention above the level: the names carry too few fields
        {u"4.7.12.7"_s, 2, 3, u"MyAppSetup-4.7.exe"_s, false},
        {u"4.7.12.7"_s, 2, 3, u"MyAppSetup-4.7.1205.exe"_s, false}, // 4.7.1205 or 4.7.12.5
        {u"4.7.12.7"_s, 3, 4, u"MyAppSetup-4.7.12.exe"_s, false},
        // retention 4 at level 4: only the name of this very version
        {u"4.7.12.7"_s, 4, 4, u"MyAppSetup-4.7.1207.exe"_s, true},
        {u"4.7.12.7"_s, 4, 4, u"MyAppSetup-4.7.12070.exe"_s, false},
        {u"4.7.12.7"_s, 4, 4, u"MyAppSetup-4.7.1217.exe"_s, false},
        // retentions 0 to 2 read the dotted fields, whatever the third group
        {u"14.10.12.7"_s, 4, 2, u"MyAppSetup-14.10.12123.exe"_s, true},
        {u"14.10.12.7"_s, 4, 2, u"MyAppSetup-14.1.1299.exe"_s, false},
        {u"14.10.12.7"_s, 4, 2, u"MyAppSetup-14.100.0000.exe"_s, false},
        {u"14.10.12.7"_s, 4, 1, u"MyAppSetup-14.9.0000.exe"_s, true},
        {u"14.10.12.7"_s, 4, 1, u"MyAppSetup-140.0.0000.exe"_s, false},
        {u"14.10.12.7"_s, 4, 1, u"MyAppSetup-1.4.0000.exe"_s, false},
        {u"14.10.12.7"_s, 4, 0, u"MyAppSetup-4.7.12123.exe"_s, true},
        {u"10.0.10.10"_s, 1, 1, u"MyAppSetup-10.exe"_s, true},
        {u"10.0.10.10"_s, 1, 1, u"MyAppSetup-100.exe"_s, false},
        {u"10.0.10.10"_s, 1, 1, u"MyAppSetup-1.exe"_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString(row.version + u" level "_s + QString::number(row.level) + u" keep "_s
                             + QString::number(row.keep) + u" ~ "_s + row.name)
                         .toStdString());
        EXPECT_EQ(removes(u"/rel/MyAppSetup.exe"_s, row.version, row.keep, row.name, Qt::CaseSensitive, {}, row.level),
                  row.removed);
    }
}

// The versions version naming gives `name` at level 4 besides the one it
// was made from: every other cut of the third group into fields 3 and 4
// that version naming writes back as the same name.
QList<std::array<qint64, 4>> versionsNamed(const QString &name, const std::array<qint64, 4> &made)
{
    QList<std::array<qint64, 4>> versions{made};
    const QString third = name.section(u'.', 2);
    for (qsizetype cut = 1; cut < third.size(); ++cut) {
        const std::array<qint64, 4> v{made[0], made[1], third.left(cut).toLongLong(), third.mid(cut).toLongLong()};
        const QString text = u"%1.%2.%3.%4"_s.arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
        if (v != made && MakeVersionName(text, 4) == name)
            versions.append(v);
    }
    return versions;
}

// Random versions, fields above 9 and builds of one to three digits among
// them, at every level and retention: the clean-up removes the name (and
// each companion) of an earlier version exactly when the retention gives
// up every version that has that name.
TEST(VersionNamingTest, CleanupGivesUpWhatTheRetentionGivesUp)
{
    QRandomGenerator gen(32);
    const auto field = [&gen] {
        const int digits = gen.bounded(1, 4);
        return qint64(gen.bounded(digits == 1 ? 0 : digits == 2 ? 10 : 100, digits == 1 ? 10 : digits == 2 ? 100 : 1000));
    };
    const QString setup = u"/rel/MyAppSetup.exe"_s;
    for (int round = 0; round < 1000; ++round) {
        // The other version shares the first fields with the published one.
        const int shared = gen.bounded(5);
        std::array<qint64, 4> current{};
        std::array<qint64, 4> other{};
        for (size_t i = 0; i < 4; ++i) {
            current[i] = field();
            other[i] = int(i) < shared ? current[i] : field();
        }
        const QString currentText = u"%1.%2.%3.%4"_s.arg(current[0]).arg(current[1]).arg(current[2]).arg(current[3]);
        const QString otherText = u"%1.%2.%3.%4"_s.arg(other[0]).arg(other[1]).arg(other[2]).arg(other[3]);
        for (int level = 1; level <= 4; ++level) {
            const QString release = QFileInfo(VersionedSetupPath(setup, otherText, level)).fileName();
            const QList<std::array<qint64, 4>> named =
                level == 4 ? versionsNamed(MakeVersionName(otherText, 4), other) : QList{other};
            const QStringList names = {release, NewExt(release, u"md5"_s), NewExt(release, u"sha256"_s),
                                       release + u".sig"_s, NewExt(release, u"sha256sums"_s),
                                       NewExt(release, u"md5sums"_s), NewExt(release, u"sha256sums"_s) + u".sig"_s};
            for (int keep = 0; keep <= 4; ++keep) {
                const bool givenUp = keep <= level && std::all_of(named.begin(), named.end(), [&](const auto &v) {
                    return std::equal(v.begin(), v.begin() + keep, current.begin());
                });
                for (const QString &name : names) {
                    SCOPED_TRACE(QString(currentText + u" level "_s + QString::number(level) + u" keep "_s
                                         + QString::number(keep) + u" ~ "_s + name)
                                     .toStdString());
                    EXPECT_EQ(removes(setup, currentText, keep, name, Qt::CaseSensitive, {}, level), givenUp);
                }
            }
        }
    }
}

TEST(VersionNamingTest, CleanupNeverMatchesTheRunsOwnFiles)
{
    // Exclusions win over a matching rule. The .sha256 file of the same version is not in this
    // list, so it is still removed as a leftover.
    const QStringList produced = {u"Setup-4.7.0312.exe"_s, u"Setup-4.7.0312.md5"_s};
    EXPECT_FALSE(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, 4, u"Setup-4.7.0312.exe"_s, Qt::CaseSensitive, produced));
    EXPECT_FALSE(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, 4, u"Setup-4.7.0312.md5"_s, Qt::CaseSensitive, produced));
    EXPECT_TRUE(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, 4, u"Setup-4.7.0312.sha256"_s, Qt::CaseSensitive, produced));
    // On an FTP server names compare without case, the exclusions too.
    EXPECT_FALSE(removes(u"/b/Setup.exe"_s, u"4.7.3.12"_s, 4, u"SETUP-4.7.0312.EXE"_s, Qt::CaseInsensitive, produced));
}

// A target folder after several releases, cleaned up before 4.7.3.12 (names
// at level 4) is copied in: what each retention removes.
TEST(VersionNamingTest, CleanupOfAFolderForEachRetention)
{
    // The names 4.70 and 40.1 are here because they begin with the same characters as 4.7 and 4
    // but belong to other versions.
    const QStringList folder = {
        u"MyAppSetup-3.9.0100.exe"_s,   u"MyAppSetup-3.9.0100.md5"_s,
        u"MyAppSetup-4.6.0000.exe"_s,   u"MyAppSetup-4.6.0000.md5"_s,
        u"MyAppSetup-4.6.0000.sha256"_s, u"MyAppSetup-4.6.0000.exe.sig"_s,
        u"MyAppSetup-4.7.0200.exe"_s,   u"MyAppSetup-4.7.0312.exe"_s,
        u"MyAppSetup-4.70.0000.exe"_s,  u"MyAppSetup-40.1.0000.exe"_s,
        u"MyAppSetup.exe"_s,            u"Other-4.7.0312.exe"_s,
        u"readme.txt"_s,
    };
    // The folder already holds a 4.7.0312 setup, which would match at every retention; only this
    // list keeps it out of the results.
    const QStringList produced = {u"MyAppSetup-4.7.0312.exe"_s, u"MyAppSetup.exe"_s};
    const auto removed = [&](int keep) {
        // A set makes the comparison independent of the order in which the folder lists its files.
        QSet<QString> names;
        for (const QString &name : folder)
            if (removes(u"/rel/MyAppSetup.exe"_s, u"4.7.3.12"_s, keep, name, Qt::CaseSensitive, produced))
                names.insert(name);
        return names;
    };
    const QSet<QString> version46 = {u"MyAppSetup-4.6.0000.exe"_s, u"MyAppSetup-4.6.0000.md5"_s,
                                     u"MyAppSetup-4.6.0000.sha256"_s,
                                     u"MyAppSetup-4.6.0000.exe.sig"_s};
    // With only the major field fixed, 4.70 goes too, but 3.9 and 40.1 stay.
    const QSet<QString> sameMajor =
        version46 + QSet<QString>{u"MyAppSetup-4.7.0200.exe"_s, u"MyAppSetup-4.70.0000.exe"_s};
    const QSet<QString> every =
        sameMajor + QSet<QString>{u"MyAppSetup-3.9.0100.exe"_s, u"MyAppSetup-3.9.0100.md5"_s,
                                  u"MyAppSetup-40.1.0000.exe"_s};
    // Each larger retention fixes one more field, so the result can only shrink. Retention 2 fixes
    // 4.7 and spares 4.6 and 4.70, leaving just 4.7.0200. At 3 and 4 the one name that would still
    // match is 4.7.0312, and it is excluded, so nothing goes.
    EXPECT_EQ(removed(0), every);
    EXPECT_EQ(removed(1), sameMajor);
    EXPECT_EQ(removed(2), QSet<QString>{u"MyAppSetup-4.7.0200.exe"_s});
    EXPECT_EQ(removed(3), QSet<QString>());
    EXPECT_EQ(removed(4), QSet<QString>());
}

TEST(VersionNamingTest, ProgramVersionIsCompiledIn)
{
    const platform::TFileVersionInfo info = ProgramVersionInfo();
    EXPECT_EQ(info.InternalName, u"Relayon"_s);
    EXPECT_EQ(info.Version, QString::fromUtf8(kProgramVersion));
    // Three dots mean four fields, the number that version naming reads.
    EXPECT_EQ(info.Version.count(u'.'), 3);

    EXPECT_EQ(WithoutLastVersionField(u"4.7.0.0"_s), u"4.7.0"_s);
    EXPECT_EQ(WithoutLastVersionField(u"4.7"_s), u"4"_s);
    EXPECT_EQ(WithoutLastVersionField(u"4"_s), u"4"_s);
    EXPECT_EQ(ShortVersionText(), u"Version "_s + WithoutLastVersionField(info.Version));
}

} // namespace
} // namespace relayon
