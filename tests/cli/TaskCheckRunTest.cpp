#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ReadFile;
using relayon::test::WriteFile;
using relayon::test::ProcessResult;
using relayon::test::RelayonProcess;

namespace {

// An old time, so that a rewrite within the same second shows too.
const QDateTime kOldTime = QDateTime(QDate(2020, 5, 17), QTime(8, 30), Qt::UTC);

bool setOldTime(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(kOldTime, QFileDevice::FileModificationTime);
}

// The 1-based number of the line of `text` that is `line`, or 0.
int lineOf(const QString &text, const QString &line)
{
    return int(text.split(u"\r\n"_s).indexOf(line)) + 1;
}

// A release with a local target folder and a server that the tests spoil,
// the task written by the program's own writer.
class TaskCheckRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = m_dir.path();
        ASSERT_TRUE(
            WriteFile(root + u"/build/App.exe"_s, ReadFile(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"))));
        ASSERT_TRUE(WriteFile(root + u"/build/MyAppSetup.exe"_s, "setup"));
        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
        task.KeepVersion = 0;
        task.TargetDirs = {{root + u"/out"_s, false}};
        taskFile = root + u"/tasks/myapp.rlt"_s;
        QDir().mkpath(root + u"/tasks"_s);
        task.TaskPath = root + u"/tasks/"_s;
    }

    // The task as the writer makes it, as UTF-16 with a byte order mark.
    QString savedText() const { return SaveTaskToIni(task)->toText(); }

    void writeTask(const QString &text) const
    {
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        ASSERT_TRUE(WriteFile(taskFile, utf16.encode(text)));
        ASSERT_TRUE(setOldTime(taskFile));
    }

    void addServer(const QString &host)
    {
        TFtpSettings &server = task.addServer();
        server.FtpPar.Host = host;
        server.FtpPar.Username = u"me"_s;
    }

    ProcessResult check(const QStringList &arguments = {u"myapp.rlt"_s}) const
    {
        return relayon.run(QStringList{u"--check"_s} + arguments, root + u"/tasks"_s);
    }

    QTemporaryDir m_dir;
    QString root;
    QString taskFile;
    CopyTask task;
    RelayonProcess relayon;
};

} // namespace

TEST_F(TaskCheckRun, ListsEveryProblemWithFileAndLineAndChangesNothing)
{
    addServer(u"127.0.0.1"_s);
    task.FtpTargets = {{{0, u"sub"_s}, false}};
    QString text = savedText().replace(u"\r\nPort=21\r\n"_s, u"\r\nPort=34513x\r\n"_s);
    text.replace(u"DirCount=1\r\n"_s, u"DirCount=1\r\nColour=blue\r\n"_s);
    text += u"[Directory001]\r\nName=/srv/forgotten\r\n"_s;
    writeTask(text);
    const QByteArray before = ReadFile(taskFile);
    const QStringList filesBefore = QDir(root + u"/tasks"_s).entryList(QDir::AllEntries | QDir::Hidden);

    const ProcessResult r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
    const QStringList expected{
        u"myapp.rlt:%1: Unknown key Colour in [Global]."_s.arg(lineOf(text, u"Colour=blue"_s)),
        u"myapp.rlt:%1: Port=34513x is not a number; it counts as absent."_s.arg(lineOf(text, u"Port=34513x"_s)),
        u"myapp.rlt:%1: [Directory001] lies beyond DirCount=1; it is ignored."_s.arg(lineOf(text, u"[Directory001]"_s)),
        u"myapp.rlt: 3 problem(s)\n"_s,
    };
    EXPECT_EQ(r.out.toStdString(), expected.join(u'\n').toStdString());
    EXPECT_EQ(ReadFile(taskFile), before);
    EXPECT_EQ(QFileInfo(taskFile).lastModified().toUTC(), kOldTime);
    EXPECT_EQ(QDir(root + u"/tasks"_s).entryList(QDir::AllEntries | QDir::Hidden), filesBefore);
    EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s));
}

TEST_F(TaskCheckRun, AnUnknownProtocolIsReportedAsStoppingTheRun)
{
    addServer(u"127.0.0.1"_s);
    task.FtpTargets = {{{0, u"sub"_s}, false}};
    const QString text = savedText().replace(u"\r\nPort=21\r\n"_s, u"\r\nProtocol=webdav\r\n"_s);
    writeTask(text);
    const ProcessResult r = check();
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
    const QString line = u"myapp.rlt:%1: Protocol=webdav is not one of FTP, SFTP: no run can publish to this server."_s
                             .arg(lineOf(text, u"Protocol=webdav"_s));
    EXPECT_TRUE(r.out.contains(line)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(u"myapp.rlt: 1 problem(s)"_s)) << r.out.toStdString();
}

TEST_F(TaskCheckRun, TaskSavedByTheProgramChecksClean)
{
    addServer(u"ftp.example.org"_s);
    task.FtpTargets = {{{0, u"sub"_s}, true}};
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
    ASSERT_TRUE(SaveTask(task, &error)) << error.toStdString();
    ASSERT_TRUE(setOldTime(taskFile));
    const QByteArray before = ReadFile(taskFile);

    const ProcessResult r = check({taskFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, taskFile + u": no problems\n"_s);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_EQ(ReadFile(taskFile), before);
    EXPECT_EQ(QFileInfo(taskFile).lastModified().toUTC(), kOldTime);
}

TEST_F(TaskCheckRun, ExitCodesOfACheckThatCannotBeMade)
{
    writeTask(savedText());
    const struct {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString err;
    } cases[] = {
        {"missing file", {u"gone.rlt"_s}, 1, u"File not found: gone.rlt"_s},
        {"no task file", {}, 64, u"No task file to check was given"_s},
        {"unknown option", {u"-tset"_s, u"myapp.rlt"_s}, 64, u"Unknown option: -tset"_s},
    };
    for (const auto &c : cases) {
        const ProcessResult r = check(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << c.name << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(u"no problems"_s)) << c.name;
    }
}

// A port that is no number would make the run use 21, a reference to no
// server would drop the target, an unknown protocol would be spoken to as
// FTP: a real run refuses each before it does anything. Typos of other kinds are read leniently, as they always were.
TEST_F(TaskCheckRun, RealRunRefusesAPortThatIsNoNumberOrAServerThatIsNotThere)
{
    addServer(u"127.0.0.1"_s);
    task.FtpTargets = {{{0, u"sub"_s}, false}};
    const QString saved = savedText();
    const struct {
        const char *name;
        QString from, to;
        QString problem;
    } cases[] = {
        {"port", u"\r\nPort=21\r\n"_s, u"\r\nPort=34513x\r\n"_s, u"Port=34513x is not a number"_s},
        {"reference", u"FtpConnection=0"_s, u"FtpConnection=5"_s, u"FtpConnection=5 names no server of the task"_s},
        // Read as FTP, the login would go to a server that speaks another protocol.
        {"protocol", u"\r\nPort=21\r\n"_s, u"\r\nProtocol=webdav\r\n"_s,
         u"Protocol=webdav is not one of FTP, SFTP: no run can publish to this server."_s},
    };
    for (const auto &c : cases) {
        const QString text = QString(saved).replace(c.from, c.to);
        writeTask(text);
        const QString report = root + u"/report.json"_s;
        const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, u"-report="_s + report, taskFile});
        EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        const QString line = taskFile + u':' + QString::number(lineOf(text, c.to.trimmed())) + u": "_s + c.problem;
        EXPECT_TRUE(r.err.contains(line)) << c.name << "\n" << r.err.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(ReadFile(report)).object();
        EXPECT_EQ(json[u"exitCode"_s].toInt(), 2) << c.name;
        const QString errors = QString::fromUtf8(QJsonDocument(json[u"errors"_s].toArray()).toJson());
        EXPECT_TRUE(errors.contains(line)) << c.name << "\n" << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s)) << c.name << ": the run started";
        EXPECT_FALSE(QFileInfo::exists(root + u"/build/MyAppSetup-4.7.0312.exe"_s)) << c.name;
    }

    // Without the server, an unknown key and a flag that is no number do not
    // stop the run.
    task.FtpServers.clear();
    task.FtpTargets.clear();
    QString lenient = savedText().replace(u"CreateMd5=0"_s, u"CreateMd5=no\r\nColour=blue"_s);
    writeTask(lenient);
    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/MyAppSetup-4.7.0312.exe"_s)) << r.out.toStdString();
}
