// Two runs at once: a second run of one task (a double-click, two CI jobs)
// is refused while the first goes on, a run killed outright blocks nobody,
// and two tasks that publish the same release to one folder and one server
// folder at the same time leave whole files in both.

#include "base/RunLock.h"
#include "reliability/ReleaseTree.h"
#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class TwoRuns : public ReleaseTree {
protected:
    // A relayon run of `taskFile` that the test waits for or kills itself.
    std::unique_ptr<QProcess> start(const QString &taskFile)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(relayon.environment());
        process->start(QStringLiteral(RELAYON_BINARY), {u"-force"_s, u"-continue"_s, taskFile});
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }

    static ProcessResult finish(QProcess &process)
    {
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // Waits until the run's log shows `text`: the run holds its lock by then.
    bool logShows(const QString &text, int timeoutMs = 30000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!logText().contains(text)) {
            if (timer.hasExpired(timeoutMs))
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // A server that holds back its answer to each upload for `seconds`,
    // so that a run of the task is still busy while the test acts.
    static FtpServerOptions holdingServer(double seconds)
    {
        FtpServerOptions options;
        options.faults.delayReplyCommand = u"STOR"_s;
        options.faults.delayReplySeconds = seconds;
        return options;
    }

    // Starts a run of the task on `server` and waits until it is under way
    // (it holds its lock by then).
    std::unique_ptr<QProcess> startRunOn(const FtpTestServer &server)
    {
        publishTo(TaskServerFor(server, 0));
        saveTask();
        auto process = start(taskFile());
        EXPECT_TRUE(logShows(u"Connecting to FTP server"_s)) << logText().toStdString();
        return process;
    }

    void saveTaskAs(const QString &fileName)
    {
        QString error;
        CopyTask copy = task;
        ASSERT_TRUE(SaveTaskAs(copy, fileName, &error)) << error.toStdString();
    }
};

TEST_F(TwoRuns, ASecondRunOfTheTaskIsRefusedAtOnceWhileTheFirstGoesOn)
{
    FtpTestServer server(holdingServer(1.0));
    RELAYON_REQUIRE_FTP_SERVER(server);
    const auto first = startRunOn(server);
    const QString logOfFirst = logText();

    QElapsedTimer timer;
    timer.start();
    const ProcessResult second = relayon.run({u"-force"_s, u"-continue"_s, taskFile()});
    EXPECT_EQ(second.exitCode, 2) << describe(second, logText());
    EXPECT_LT(timer.elapsed(), 10000) << "the second run waits for nothing";
    EXPECT_TRUE(second.err.contains(u"This task is being run already; wait until that run ends: "_s + taskFile()))
        << second.err.toStdString();
    EXPECT_TRUE(logText().startsWith(logOfFirst)) << "the second run left the first one's log alone";

    const ProcessResult r = finish(*first);
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(server.rootDir(), true);
    EXPECT_EQ(logText().count(u"Starting copy process"_s), 1) << logText().toStdString();
}

// Every name of one task leads to its one lock: a link to the task file and
// a relative name from another folder are refused like the name itself, and
// the lock leaves nothing beside the task (a task kept in git stays clean).
TEST_F(TwoRuns, EveryNameOfTheTaskMeetsTheOneLockAndNothingIsLeftBesideIt)
{
    const QString tasks = QFileInfo(taskFile()).path();
    const QString elsewhere = root + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(taskFile(), elsewhere + u"/linked.rlt"_s));
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    FtpTestServer server(holdingServer(1.0));
    RELAYON_REQUIRE_FTP_SERVER(server);
    const auto first = startRunOn(server);
    const QStringList besideTask = QDir(tasks).entryList(all);

    const struct {
        QString name;
        QString workingDir;
    } names[] = {
        {taskFile(), {}},
        {elsewhere + u"/linked.rlt"_s, {}},
        {u"linked.rlt"_s, elsewhere},
        {QDir(elsewhere).relativeFilePath(taskFile()), elsewhere},
    };
    for (const auto &name : names) {
        SCOPED_TRACE(name.name.toStdString());
        const ProcessResult second = relayon.run({u"-force"_s, u"-continue"_s, name.name}, name.workingDir);
        EXPECT_EQ(second.exitCode, 2) << describe(second, logText());
        EXPECT_TRUE(second.err.contains(u"This task is being run already"_s)) << second.err.toStdString();
    }

    const ProcessResult r = finish(*first);
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(server.rootDir(), true);
    EXPECT_EQ(besideTask, QDir(tasks).entryList(all)) << "only the task and its log";
    EXPECT_EQ(QDir(tasks).entryList(all).filter(u".lock"_s), QStringList());
}

// The kernel drops the lock of a killed run; the lock file it leaves behind
// means nothing.
TEST_F(TwoRuns, ARunKilledOutrightBlocksNoLaterRun)
{
    FtpTestServer slow(holdingServer(5.0));
    RELAYON_REQUIRE_FTP_SERVER(slow);
    const auto killed = startRunOn(slow);
    ::kill(pid_t(killed->processId()), SIGKILL);
    killed->waitForFinished();
    EXPECT_TRUE(QFileInfo::exists(TRunLock::LockFileOf(taskFile())));

    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    expectNextRunCompletes(server);
}

// Each run sends its files under temporary names of its own: runs that
// share a target folder never write into each other's files in transit.
TEST_F(TwoRuns, TwoTasksPublishingOneReleaseToTheSameFoldersAtOnceLeaveWholeFiles)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QString site = root + u"/site"_s;
    publishTo(TaskServerFor(server, 0));
    task.TargetDirs = {{site, true}};
    const QString mirrorTask = root + u"/tasks/mirror.rlt"_s;
    saveTask();
    saveTaskAs(mirrorTask);

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const auto a = start(taskFile());
        const auto b = start(mirrorTask);
        const ProcessResult ra = finish(*a);
        const ProcessResult rb = finish(*b);
        EXPECT_EQ(ra.exitCode, 0) << describe(ra, logText());
        EXPECT_EQ(rb.exitCode, 0) << describe(rb, QString::fromUtf8(ReadFile(root + u"/tasks/mirror.log"_s)));
        expectReleaseComplete(site, true);
        expectReleaseComplete(server.rootDir(), true);
        expectSourcesUntouched();
    }
}

} // namespace
