// Which front end an unattended run gets, what -q and --verbose leave on
// the console, and command lines an unattended run refuses before it does
// anything.

#include "cli/ConsoleRun.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class ConsoleFrontEnd : public ConsoleRun {
protected:
    QStringList logLines() const
    {
        return QString::fromUtf8(ReadFile(root + u"/myapp.log"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    }

    void setDisplay(const QString &display, const QString &platform)
    {
        relayon.environment().insert(u"DISPLAY"_s, display);
        if (platform.isEmpty())
            relayon.environment().remove(u"QT_QPA_PLATFORM"_s);
        else
            relayon.environment().insert(u"QT_QPA_PLATFORM"_s, platform);
    }
};

} // namespace

// Under xvfb-run or in a desktop's terminal a CI script still reads the
// run on the console, and nothing waits for a box to be closed.
TEST_F(ConsoleFrontEnd, AnUnattendedRunWhereADisplayIsStaysOnTheConsole)
{
    const struct {
        const char *what;
        QString display, platform;
        QStringList options;
        bool fails;
    } rows[] = {
        {"xvfb-run's display", u":99"_s, u"offscreen"_s, {u"-continue"_s}, false},
        {"a display no Qt platform is named for", u":99"_s, QString(), {u"-continue"_s}, false},
        {"without -continue, output into a pipe", u":99"_s, u"offscreen"_s, {}, false},
        {"without -continue, a failing target", u":99"_s, u"offscreen"_s, {}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        setDisplay(row.display, row.platform);
        task.TargetDirs = {{root + u"/out"_s, false}};
        if (row.fails) {
            WriteFileOrFail(root + u"/blocker"_s, "a file, not a folder");
            task.TargetDirs.push_back({root + u"/blocker/sub"_s, false});
        }
        saveTask();
        const ProcessResult r =
            relayon.run(QStringList{u"-force"_s} + row.options + QStringList{taskFile()}, {}, 60000);
        EXPECT_EQ(r.exitCode, row.fails ? 2 : 0) << describe(r);
        EXPECT_TRUE(r.out.contains(u"Setup file: MyAppSetup-4.7.0312.exe"_s)) << describe(r);
        EXPECT_TRUE(r.out.contains(u"1 file(s) copied"_s)) << describe(r);
        EXPECT_EQ(r.err.isEmpty(), !row.fails) << describe(r);
    }

    // Asked for, the progress window is shown and the console stays quiet.
    setDisplay(u":99"_s, u"offscreen"_s);
    task.TargetDirs = {{root + u"/window"_s, false}};
    saveTask();
    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, u"--window"_s, taskFile()}, {}, 60000);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_FALSE(r.out.contains(u"Setup file:"_s)) << describe(r);
    EXPECT_TRUE(QFileInfo::exists(root + u"/window/MyAppSetup-4.7.0312.exe"_s));
}

// What the run would do is unclear or nothing: it refuses at once with
// 64, says why, publishes nothing, and a report asked for says so too.
TEST_F(ConsoleFrontEnd, ACommandLineAnUnattendedRunCannotFollowIsRefused)
{
    saveTask();
    const struct {
        const char *what;
        QStringList arguments;
        QString why;
    } rows[] = {
        {"-force without a task, a display at hand", {u"-force"_s, u"-continue"_s}, u"No task file was named"_s},
        {"-v beside a run", {u"-force"_s, u"-continue"_s, u"-v"_s, taskFile()}, u"-help and -version"_s},
        {"-h beside a run", {u"-force"_s, u"-h"_s, taskFile()}, u"-help and -version"_s},
        {"--version beside --check", {u"--check"_s, u"--version"_s, taskFile()}, u"-help and -version"_s},
        {"an unknown option", {u"-force"_s, u"-continue"_s, u"-tset"_s, taskFile()}, u"Unknown option: -tset"_s},
    };
    setDisplay(u":99"_s, u"offscreen"_s);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(reportFile());
        const ProcessResult r = relayon.run(row.arguments + QStringList{u"--report="_s + reportFile()}, {}, 20000);
        EXPECT_EQ(r.exitCode, 64) << describe(r);
        EXPECT_TRUE(r.err.contains(row.why)) << describe(r);
        EXPECT_TRUE(r.err.contains(u"Nothing was done"_s)) << describe(r);
        EXPECT_FALSE(r.out.contains(u"Usage"_s, Qt::CaseInsensitive)) << describe(r);
        EXPECT_FALSE(r.out.contains(u"relayon "_s)) << describe(r);
        EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s));
        EXPECT_FALSE(QFileInfo::exists(root + u"/myapp.log"_s));
        const QJsonObject written = report();
        EXPECT_EQ(written[u"exitCode"_s].toInt(), 64) << describe(r);
        const QStringList errors = written[u"errors"_s].toVariant().toStringList();
        EXPECT_TRUE(errors.join(u'\n').contains(row.why)) << describe(r);
    }
}

TEST_F(ConsoleFrontEnd, QuietLeavesErrorsAndTheSummaryVerboseShowsTheWholeLog)
{
    WriteFileOrFail(root + u"/blocker"_s, "a file, not a folder");
    task.TargetDirs.push_back({root + u"/blocker/sub"_s, false});
    task.CreateMd5 = true;

    ProcessResult r = run({u"-q"_s});
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    const QStringList quiet = r.out.trimmed().split(u'\n');
    EXPECT_EQ(quiet.first(), u"Summary:"_s) << describe(r);
    EXPECT_TRUE(quiet.contains(u"  "_s + root + u"/out/: ok, 3 file(s) sent"_s)) << describe(r);
    EXPECT_FALSE(r.out.contains(u"Setup file:"_s)) << describe(r);
    EXPECT_FALSE(r.out.contains(u"==> Error"_s)) << "errors go to standard error alone\n" << describe(r);
    EXPECT_TRUE(r.err.contains(u"Path not available"_s)) << describe(r);

    // Every line of the log's steps (the framing lines with the program and
    // the times aside), the ones the console leaves out by default
    // included, in the order of the log.
    r = run({u"--verbose"_s});
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    const ProcessResult plain = run();
    qsizetype at = 0;
    const QStringList log = logLines();
    int logOnly = 0;
    for (const QString &line : log) {
        if (!line.startsWith(u' '))
            continue;
        const qsizetype found = r.out.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString() << "\n" << describe(r);
        at = found < 0 ? at : found + line.size();
        logOnly += plain.out.contains(line) ? 0 : 1;
    }
    EXPECT_GT(logOnly, 0) << "the plain console shows fewer lines than the log";
}
