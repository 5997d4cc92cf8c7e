/*
 * Checks the run log by writing real files into temporary folders and reading them back. The tests
 * drive openLog, writeLogHeader, writeLogLine and closeLog, then compare lines, file mode or
 * folder contents; linesOf does the reading and looks at the line endings on the way. A log is
 * finished either by closeLog or by the end of its object's scope, so the block or loop body
 * around a TRunLog matters as much as the calls inside it.
 */
#include "engine/RunLog.h"

#include "testsupport/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using relayon::TRunLog;

namespace {

// A missing file and an empty one both give an empty list: splitting no text yields one empty
// string, which removeLast drops. "a\r\nb\r\n" splits into "a", "b" and "", so two lines remain.
QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("\n") && !bytes.contains("\r\n"));
    QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s);
    lines.removeLast(); // after the last CR LF
    return lines;
}

} // namespace

TEST(RunLog, ReplaceOrAppendHeaderIndentAndFooter)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"task.log"_s);
    // There is no closeLog in the loop: the closing lines expected below come from the end of l's
    // scope in each pass.
    for (int run = 0; run < 2; ++run) {
        TRunLog l;
        l.openLog(log, {}, false);
        ASSERT_TRUE(l.logOn());
        l.writeLogHeader(u"Starting copy process"_s);
        l.writeLogLine(2, u"Copy files"_s);
        l.writeLogLine(4, u"  Setup file: a.exe"_s);
    }
    QStringList lines = linesOf(log);
    // Three header lines, two text lines and three closing lines make 8; had the second run
    // appended, there would be 16.
    ASSERT_EQ(lines.size(), 8) << "the second run replaced the first";
    EXPECT_EQ(lines[0], QString(36, u'='));
    EXPECT_TRUE(lines[1].startsWith(u"Relayon (Vers. "_s) && lines[1].endsWith(u')'));
    EXPECT_TRUE(lines[2].startsWith(u"Starting copy process: "_s));
    EXPECT_EQ(lines[3], u"  Copy files"_s);
    // The indent of 4 is added to the two spaces the text already starts with, which gives six.
    EXPECT_EQ(lines[4], u"      Setup file: a.exe"_s);
    EXPECT_EQ(lines[5], QString());
    EXPECT_TRUE(lines[6].startsWith(u"Finished: "_s));
    EXPECT_EQ(lines[7], QString());

    TRunLog appended;
    appended.openLog(log, {}, true);
    appended.writeLogLine(0, u"second"_s);
    appended.closeLog();
    // One text line and the three closing lines; without a writeLogHeader call no header is added.
    EXPECT_EQ(linesOf(log).size(), 8 + 4);

    TRunLog fresh;
    const QString created = dir.filePath(u"new.log"_s);
    fresh.openLog(created, {}, true);
    EXPECT_TRUE(fresh.logOn()) << "append creates a missing log";
}

TEST(RunLog, FallbackNameAndLogThatCannotBeOpened)
{
    QTemporaryDir dir;
    TRunLog l;
    l.openLog({}, dir.filePath(u"relayon.ini"_s), false);
    // With no log name given, the name comes from the second argument, its extension changed to
    // .log.
    EXPECT_EQ(l.fileName(), dir.filePath(u"relayon.log"_s));
    l.closeLog();

    TRunLog off;
    off.openLog(dir.filePath(u"missing/folder/task.log"_s), {}, false);
    EXPECT_FALSE(off.logOn());
    off.writeLogLine(2, u"ignored"_s); // no crash, nothing written
    off.closeLog();
}

TEST(RunLog, DateAndElapsedFormats)
{
    const QDateTime midnight(QDate(2026, 12, 14), QTime(0, 0));
    const QDateTime later(QDate(2026, 12, 14), QTime(13, 5, 9));
    EXPECT_FALSE(relayon::FormatLogDateTime(midnight).contains(u':')) << "no time at midnight";
    EXPECT_TRUE(relayon::FormatLogDateTime(later).contains(u"13:05:09"_s));

    struct Case {
        qint64 ms;
        const char16_t *text;
    };
    // Hours are left out, not carried into the minutes: 3605000 ms is 1 h 0 min 5 s and gives
    // 0:05,000.
    const Case cases[] = {{7250, u"0:07,250"}, {0, u"0:00,000"}, {61001, u"1:01,001"}, {3600000 + 5000, u"0:05,000"}};
    for (const Case &c : cases)
        EXPECT_EQ(relayon::FormatElapsedTime(c.ms), QString::fromUtf16(c.text));
}

// The log names servers, users and folders: a new one is its owner's
// alone; one whose mode the owner changed keeps it, appended or replaced.
TEST(RunLog, ANewLogIsTheOwnersAloneAndAnOldOneKeepsItsMode)
{
    // Under this umask a file created with the usual 0666 would end up as 0644, so the 0600
    // expected below has to be asked for by the log itself.
    const relayon::test::ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString log = dir.filePath(u"task.log"_s);
    {
        TRunLog l;
        l.openLog(log, {}, false);
        ASSERT_TRUE(l.logOn());
    }
    EXPECT_EQ(relayon::test::ModeOf(log), 0600);
    // 0640 differs from both 0600 and 0644, so a mode that was reset instead of kept shows up.
    ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0640), 0);
    for (const bool append : {true, false}) {
        TRunLog l;
        l.openLog(log, {}, append);
        ASSERT_TRUE(l.logOn());
        l.closeLog();
        EXPECT_EQ(relayon::test::ModeOf(log), 0640) << "append " << append;
    }
}

// A run killed before it logged a line leaves the log of the run before;
// one killed later leaves whole lines of its own.
TEST(RunLog, AReplacedLogStaysUntilTheNewOneHasALine)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"task.log"_s);
    for (const bool exists : {true, false}) {
        if (exists) {
            // Leaving this block closes the file and flushes its line before the log is opened.
            QFile old(log);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("earlier run\r\n") > 0);
        }
        TRunLog l;
        l.openLog(log, {}, false);
        ASSERT_TRUE(l.logOn());
        EXPECT_EQ(l.fileName(), log);
        EXPECT_EQ(linesOf(log), exists ? QStringList{u"earlier run"_s} : QStringList{}) << "exists " << exists;
        // linesOf cannot tell a missing file from an empty one, so existence is checked
        // separately.
        EXPECT_EQ(QFile::exists(log), exists);
        l.writeLogLine(2, u"Copy files"_s);
        // Read while the log is still open: the line must already be in the file under its final
        // name.
        EXPECT_EQ(linesOf(log), QStringList{u"  Copy files"_s}) << "exists " << exists;
        l.closeLog();
        // Hidden files are listed too, so a leftover temporary file would make this fail.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"task.log"_s});
        // The next pass needs a folder without a log.
        ASSERT_TRUE(QFile::remove(log));
    }
}
