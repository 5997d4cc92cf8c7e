// Faults of the local machine during a run of the relayon executable: a
// source that cannot be read, a target folder that cannot be written, a
// target disk that fills up, a task file changed while it runs.

#include "reliability/ReleaseTree.h"
#include "tasks/TaskFile.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

// An empty folder that refuses every write: a tmpfs mounted read-only when
// the tests run as root (root ignores permission bits), else a folder
// without write permission. `makeWritable()` lifts it.
class ReadOnlyFolder {
public:
    ReadOnlyFolder()
    {
        m_path = QFile::encodeName(m_dir.path());
        if (::geteuid() != 0) {
            m_ok = ::chmod(m_path.constData(), 0555) == 0;
            m_reason = u"chmod failed"_s;
            return;
        }
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_RDONLY, "size=16m") != 0) {
            m_reason = u"mounting a read-only tmpfs failed: "_s + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        m_ok = true;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isReadOnly() const { return m_ok; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    bool makeWritable() const
    {
        if (!m_mounted)
            return ::chmod(m_path.constData(), 0755) == 0;
        return ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT, "size=16m") == 0;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    bool m_mounted = false;
    bool m_ok = false;
    QString m_reason;
};

class LocalFaults : public ReleaseTree {
protected:
    void publishToFolder(const QString &folder)
    {
        task.TargetDirs = {{folder, true}};
        task.FtpTargets.clear();
        task.FtpServers.clear();
    }

    // The local target's file lines: which names failed.
    QStringList failedNames(bool ftp) const
    {
        QStringList names;
        for (const LoggedFile &f : loggedFiles(ftp))
            if (!f.copied)
                names << f.name;
        return names;
    }
};

} // namespace

// A directory in the place of a file and a link whose target is gone (root
// reads any file, so these are the unreadable files every user can make):
// the file fails on every target, local and FTP, and the run says so.
TEST_F(LocalFaults, UnreadableAdditionalFileFailsOnEveryTarget)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QString notes = root + u"/docs/notes.txt"_s;
    struct Case {
        const char *name;
        std::function<bool()> breakIt;
    };
    const Case cases[] = {
        {"a folder in its place", [&] { return QDir().mkdir(notes); }},
        {"a link to nothing", [&] { return QFile::link(root + u"/docs/gone.txt"_s, notes); }},
    };
    task.AdditionalFiles.push_back({notes, false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root + u"/out/"_s + QString::fromLatin1(c.name).replace(u' ', u'-');
        publishTo(TaskServerFor(server, 0));
        task.TargetDirs = {{folder, true}};
        ASSERT_TRUE(c.breakIt());

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_EQ(failedNames(false), QStringList{u"notes.txt"_s}) << logText().toStdString();
        EXPECT_EQ(failedNames(true), QStringList{u"notes.txt"_s}) << logText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + u"/notes.txt"_s));
        EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/notes.txt"_s));
        expectHonestRun(r, folder, false);
        expectHonestRun(r, server.rootDir(), true);

        ASSERT_TRUE(QFileInfo(notes).isDir() ? QDir().rmdir(notes) : QFile::remove(notes));
        WriteFileOrFail(notes, "notes");
        const ProcessResult next = run();
        EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
        expectReleaseComplete(folder, true);
        expectReleaseComplete(server.rootDir(), true);
        EXPECT_EQ(ReadFile(folder + u"/notes.txt"_s), QByteArray("notes"));
        EXPECT_EQ(ReadFile(server.rootDir() + u"/notes.txt"_s), QByteArray("notes"));
        ASSERT_TRUE(QFile::remove(notes));
        ASSERT_TRUE(QFile::remove(server.rootDir() + u"/notes.txt"_s));
    }
}

// A named pipe in the place of a file: nothing ever writes to it, so
// opening it for reading waits for ever. The copy (CopyFileWithTime) and the
// upload (TWriteFtpThread) must refuse what is not a regular file; until
// they do, this run hangs and the test stays disabled.
TEST_F(LocalFaults, NamedPipeAsAdditionalFileFailsInsteadOfBlocking)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QString pipe = root + u"/docs/pipe.txt"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    task.AdditionalFiles.push_back({pipe, false});
    const QString folder = root + u"/out"_s;
    publishTo(TaskServerFor(server, 0));
    task.TargetDirs = {{folder, true}};

    const ProcessResult r = run({}, 60000);
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_EQ(failedNames(false), QStringList{u"pipe.txt"_s}) << logText().toStdString();
    EXPECT_EQ(failedNames(true), QStringList{u"pipe.txt"_s}) << logText().toStdString();
    expectHonestRun(r, folder, false);
    expectHonestRun(r, server.rootDir(), true);
}

TEST_F(LocalFaults, ReadOnlyTargetFolderFailsEveryFileAndIsServedOnceWritable)
{
    ReadOnlyFolder folder;
    if (!folder.isReadOnly())
        GTEST_SKIP() << "no read-only folder: " << folder.reason().toStdString();
    publishToFolder(folder.path());

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    const QList<LoggedFile> files = loggedFiles(false);
    ASSERT_FALSE(files.isEmpty()) << logText().toStdString();
    EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const LoggedFile &f) { return f.copied; }))
        << logText().toStdString();
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    expectHonestRun(r, folder.path(), false);

    ASSERT_TRUE(folder.makeWritable());
    const ProcessResult next = run();
    EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
    expectReleaseComplete(folder.path(), true);
}

// The setup does not fit: its copy fails and leaves nothing under its name,
// the small files still arrive, and once there is room the release does.
TEST_F(LocalFaults, TargetDiskThatFillsUpLeavesNoPartialFile)
{
    SmallFileSystem disk(8 * kOneMiB);
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system: " << disk.reason().toStdString();
    WriteFileOrFail(disk.path() + u"/ballast.bin"_s, QByteArray(4 * kOneMiB, 'b'));
    const QString folder = disk.path() + u"/releases"_s;
    publishToFolder(folder);

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_EQ(failedNames(false), QStringList{releaseName}) << logText().toStdString();
    EXPECT_TRUE(logText().contains(u"No space left on device"_s)) << logText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + u'/' + releaseName)) << "a cut copy is removed";
    expectHonestRun(r, folder, false);

    ASSERT_TRUE(QFile::remove(disk.path() + u"/ballast.bin"_s));
    const ProcessResult next = run();
    EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
    expectReleaseComplete(folder, true);
}

// A disk that fills up during the setup's copy leaves the folder as it
// was: the previous release and the version files that name it, no cut
// copy under a final name and no temporary file. The next run with room
// replaces it all.
TEST_F(LocalFaults, TargetDiskThatFillsUpKeepsThePreviousRelease)
{
    struct Case {
        const char *name;
        QString earlierSetup;
    };
    const Case cases[] = {
        {"an earlier version", u"MyAppSetup-4.6.0000.exe"_s},
        {"this version from an earlier run", releaseName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallFileSystem disk(8 * kOneMiB);
        if (!disk.isMounted())
            GTEST_SKIP() << "no small file system: " << disk.reason().toStdString();
        const QString folder = disk.path() + u"/releases"_s;
        const QByteArray earlier(kOneMiB, 'e');
        WriteFileOrFail(folder + u'/' + c.earlierSetup, earlier);
        WriteFileOrFail(folder + u"/myapp.ver"_s, "earlier version info");
        WriteFileOrFail(disk.path() + u"/ballast.bin"_s, QByteArray(3 * kOneMiB, 'b'));
        publishToFolder(folder);

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"No space left on device"_s)) << logText().toStdString();
        EXPECT_TRUE(logText().contains(u"Version files not sent: the release did not arrive whole"_s))
            << logText().toStdString();
        EXPECT_TRUE(ReadFile(folder + u'/' + c.earlierSetup) == earlier) << logText().toStdString();
        EXPECT_EQ(ReadFile(folder + u"/myapp.ver"_s), QByteArray("earlier version info"));
        // The checksums name a setup that is not there: they stay away too.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(u' ').toStdString(),
                  QStringList({c.earlierSetup, u"myapp-readme.txt"_s, u"myapp.ver"_s}).join(u' ').toStdString());

        ASSERT_TRUE(QFile::remove(disk.path() + u"/ballast.bin"_s));
        const ProcessResult next = run();
        EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
        expectReleaseComplete(folder, true);
        EXPECT_FALSE(QFileInfo::exists(folder + u"/MyAppSetup-4.6.0000.exe"_s)) << "cleaned up once whole";
    }
}

// A crash right after the rename must not find a setup of zeros under its
// final name: the copy is made under its temporary name, reaches the disk
// and only then takes the final name. strace shows the order of the calls.
TEST_F(LocalFaults, TheSetupReachesTheDiskBeforeItTakesItsName)
{
    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = root + u"/out"_s;
    publishToFolder(folder);
    saveTask();
    const QString trace = root + u"/file-trace"_s;
    QProcess p;
    QProcessEnvironment env = relayon.environment();
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(strace, {u"-f"_s, u"-qq"_s, u"-y"_s, u"-e"_s, u"trace=openat,fsync,fdatasync,rename,renameat,renameat2"_s,
                     u"-o"_s, trace, QStringLiteral(RELAYON_BINARY), u"-force"_s, u"-continue"_s, taskFile()});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << logText().toStdString();
    expectReleaseComplete(folder, true);

    const QString part = QRegularExpression::escape(folder + u"/.MyAppSetup-4.7.0312.exe."_s) + u"[0-9a-f]{8}\\.part"_s;
    const QString final = QRegularExpression::escape(folder + u'/' + releaseName);
    const QStringList lines = QString::fromUtf8(ReadFile(trace)).split(u'\n');
    // The first line the pattern matches as a whole.
    const auto firstLine = [&lines](const QString &pattern) {
        return lines.indexOf(QRegularExpression(u"\\d+\\s+"_s + pattern + u".*"_s));
    };
    const qsizetype made = firstLine(u"openat\\(.*\""_s + part + u"\".*O_EXCL.* = \\d+"_s);
    const qsizetype flushed = firstLine(u"f(data)?sync\\(\\d+<"_s + part + u">\\) = 0"_s);
    const qsizetype renamed = firstLine(u"rename(at2?)?\\(.*\""_s + part + u"\".*\""_s + final + u"\".* = 0"_s);
    const std::string text = lines.join(u'\n').toStdString();
    EXPECT_GE(made, 0) << text;
    EXPECT_GT(flushed, made) << text;
    EXPECT_GT(renamed, flushed) << text;
}

// The run works with the task as it was loaded; an editor that saves the
// file meanwhile changes the next run, and the run never writes it back.
TEST_F(LocalFaults, TaskFileChangedDuringTheRunTakesEffectNextTime)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    // The time stamp of the first upload waits 3 s for its server's reply
    // ("213 Modify=..."): time to change the file.
    FaultProxy proxy({.targetPort = server.port(), .delayReplyMatching = u"^213 Modify="_s, .delaySeconds = 3});
    RELAYON_REQUIRE_PROXY(proxy);
    publishTo(TaskServerFor(server, 0, proxy.host(), proxy.port()));
    const QString first = root + u"/out/first"_s;
    const QString second = root + u"/out/second"_s;
    task.TargetDirs = {{first, true}};
    saveTask();

    CopyTask edited = task;
    edited.TargetDirs = {{second, true}};
    edited.FtpTargets.clear();
    const std::optional<TIniFile> ini = SaveTaskToIni(edited);
    ASSERT_TRUE(ini);
    const QByteArray editedBytes = ini->toBytes();

    QProcess p;
    p.setProcessEnvironment(relayon.environment());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(RELAYON_BINARY), {u"-force"_s, u"-continue"_s, taskFile()});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    for (int i = 0; i < 300 && !out.contains("Setup file:") && p.state() == QProcess::Running; ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Setup file:")) << out.toStdString();
    ASSERT_EQ(p.state(), QProcess::Running) << "the run is still at its first upload";
    {
        // In place, as an editor without a temporary file writes it.
        QFile f(taskFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(editedBytes), editedBytes.size());
    }
    if (!p.waitForFinished(120000))
        p.kill();
    p.waitForFinished();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAll().toStdString();
    EXPECT_TRUE(proxy.log().contains(u"holding back reply"_s)) << proxy.log().toStdString();
    EXPECT_TRUE(ReadFile(taskFile()) == editedBytes) << "the run left the edited task file alone";
    expectReleaseComplete(first, true);
    expectReleaseComplete(server.rootDir(), true);
    EXPECT_FALSE(QFileInfo::exists(second));
    expectSourcesUntouched();

    const ProcessResult next = relayon.run({u"-force"_s, u"-continue"_s, taskFile()});
    EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
    expectReleaseComplete(second, true);
}
