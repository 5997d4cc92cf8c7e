#include "engine/ReleaseFiles.h"
#include "crypt/PasswordCipher.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Creates missing parent folders and replaces earlier contents. ASSERT_TRUE needs a void function
// and leaves only this helper, so the calling test goes on after a failure.
void writeAll(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // setFileTime() needs the file to be open, so it runs before the destructor closes it. Without
    // a valid time the file keeps the moment it was written.
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The commands the server received, in order, without their arguments.
QStringList commandsOf(const FtpTestServer &server)
{
    QStringList commands;
    // Only lines marked "<-" are commands from the client. From "] <- STOR app.exe" this captures
    // "STOR"; replies and the server's own messages do not match.
    static const QRegularExpression received(u"\\] <- (\\S+)"_s);
    for (auto it = received.globalMatch(server.log()); it.hasNext();)
        commands << it.next().captured(1);
    return commands;
}

// A release tree and a task that publishes it to FTP targets.
class PublishToFtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The servers' certificates come from the tests' own authority.
        const QString config = relayon.home() + u"/.config/relayon"_s;
        writeAll(config + u"/certfiles.cfg"_s, "[certificate]\nRootCertFile=" + TestPki::shared().caCert().toUtf8() + "\n");
        root = m_dir.path();
        QDir().mkpath(root + u"/build"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
        // Gets a fixed time stamp, well in the past, so that a copy carrying the time of its
        // upload cannot pass for one whose time was set.
        writeAll(root + u"/build/MyAppSetup.exe"_s, QByteArray(700000, 'S'), setupTime);
        writeAll(root + u"/docs/readme.txt"_s, "read me");
        writeAll(root + u"/web/myapp.ver"_s, "0\r\n");
        writeAll(root + u"/web/myapp.loc"_s, "https://example.org/\r\n");
        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
        task.Prefix = u"myapp"_s;
        // With 0 the tests expect a successful run to leave no earlier version of the setup in the
        // target folder.
        task.KeepVersion = 0;
        task.CreateMd5 = true;
        // Given without an extension: the two files written above, myapp.ver and myapp.loc, both
        // belong to it.
        task.VersionInfoFile = root + u"/web/myapp"_s;
        // The flag decides the published name. With true, readme.txt arrives as myapp-readme.txt,
        // with the task's prefix; with false a file keeps its own name, as license.txt does in the
        // checksum list test.
        task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}};
        taskFile = root + u"/myapp.rlt"_s;
    }

    // Saves the task afresh on each call, so a test can change it and run again within a loop. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    ProcessResult run(const QStringList &options)
    {
        QString error;
        EXPECT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
        return relayon.run(options + QStringList{taskFile});
    }

    // Starts an unattended run and presses Ctrl+C once, when the first
    // upload is under way.
    ProcessResult interruptDuringTheFirstUpload()
    {
        QString error;
        EXPECT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
        // The process is started directly, since the signal has to reach it while it is still
        // running. It gets the same environment as the other runs and so finds the configuration
        // written by SetUp().
        QProcess p;
        p.setProcessEnvironment(relayon.environment());
        p.start(QStringLiteral(RELAYON_BINARY), {u"-force"_s, u"-continue"_s, taskFile});
        EXPECT_TRUE(p.waitForStarted());
        QByteArray out;
        // Polls until the output names the setup file, which marks the first upload. With 200
        // rounds of at most 100 ms the wait ends after about 20 seconds even if the text does not
        // come.
        for (int i = 0; i < 200 && !out.contains("Setup file:"); ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGINT);
        // The program may still have a delayed upload to finish after the signal, hence the
        // generous limit. What it prints meanwhile is appended afterwards, so the result holds the
        // whole output.
        EXPECT_TRUE(p.waitForFinished(60000));
        out += p.readAllStandardOutput();
        return {p.exitCode(), QString::fromUtf8(out), QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList logLines() const
    {
        return QString::fromUtf8(ReadFile(root + u"/myapp.log"_s)).split(u"\r\n"_s);
    }

    // Whole seconds in local time: a protocol that carries no fractions can still return exactly
    // this moment.
    const QDateTime setupTime{QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime};
    QTemporaryDir m_dir;
    QString root;
    QString taskFile;
    CopyTask task;
    RelayonProcess relayon;
};

} // namespace

TEST_F(PublishToFtp, ReleaseReachesBothServersInOrderWithTimesAndCleanUp)
{
    FtpTestServer py;
    RELAYON_REQUIRE_FTP_SERVER(py);
    FtpTestServer vs({.kind = FtpServerKind::Vsftpd, .tls = FtpServerTls::Explicit});
    RELAYON_REQUIRE_FTP_SERVER(vs);
    ASSERT_TRUE(py.putFile(u"beta/MyAppSetup-4.6.0000.exe"_s, "old"));
    ASSERT_TRUE(py.putFile(u"beta/MyAppSetup-4.6.0000.md5"_s, "old"));
    ASSERT_TRUE(py.putFile(u"beta/MyAppSetup-4.6.0000.exe.sig"_s, "old"));
    ASSERT_TRUE(py.putFile(u"beta/MYAPPSETUP-4.5.0000.EXE"_s, "old, listed without regard to case"));
    ASSERT_TRUE(py.putFile(u"beta/Other-1.0.exe"_s, "another product"));
    // Products whose names begin like this setup's are not its versions.
    const QStringList decoys = {u"MyAppSetup-Pro-2.0.exe"_s, u"MyAppSetup-Pro-2.0.md5"_s,
                                u"MyAppSetup-x64-4.7.0312.exe.sig"_s, u"MyAppSetup-manual.exe"_s};
    for (const QString &decoy : decoys)
        ASSERT_TRUE(py.putFile(u"beta/"_s + decoy, "another product"));
    task.FtpServers = {TaskServerFor(py, 0), TaskServerFor(vs, 1)};
    task.FtpTargets = {{{0, u"beta"_s}, true}, {{1, QString()}, false}};

    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"10 file(s) copied"_s)) << r.out.toStdString();

    const QString release = root + u"/build/MyAppSetup-4.7.0312.exe"_s;
    const QStringList published{u"MyAppSetup-4.7.0312.exe"_s, u"MyAppSetup-4.7.0312.md5"_s,
                                u"MyAppSetup-4.7.0312.sha256"_s, u"myapp-readme.txt"_s};
    QStringList marked = published + decoys + QStringList{u"Other-1.0.exe"_s, u"myapp.loc"_s, u"myapp.ver"_s};
    marked.sort();
    EXPECT_EQ(FilesIn(py.rootDir() + u"/beta"_s), marked) << "old versions and companions removed";
    EXPECT_EQ(FilesIn(vs.rootDir()), published) << "no version files on an unmarked target";
    for (const QString &dir : QStringList{py.rootDir() + u"/beta"_s, vs.rootDir()}) {
        const QString copy = dir + u"/MyAppSetup-4.7.0312.exe"_s;
        EXPECT_EQ(ReadFile(copy), ReadFile(release));
        EXPECT_EQ(QFileInfo(copy).lastModified(), setupTime) << "the local time stamp went along";
        EXPECT_EQ(ReadFile(dir + u"/MyAppSetup-4.7.0312.md5"_s), ReadFile(root + u"/build/MyAppSetup-4.7.0312.md5"_s));
    }
    EXPECT_EQ(ReadFile(py.rootDir() + u"/beta/myapp.ver"_s), QByteArray("4.7.3.12\r\n"));

    // The fixed order: main file, checksums, additional files, and the
    // version files last, once the release is there. Each arrives under a
    // temporary name and is renamed into place.
    QStringList stored, renamed;
    static const QRegularExpression stor(u"STOR (\\S+)"_s);
    for (auto it = stor.globalMatch(py.log()); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!name.startsWith(u'/')) // the server also logs each finished file by its path
            stored << name;
    }
    static const QRegularExpression rnto(u"RNTO (\\S+)"_s);
    for (auto it = rnto.globalMatch(py.log()); it.hasNext();)
        renamed << it.next().captured(1);
    const QStringList order{u"MyAppSetup-4.7.0312.exe"_s, u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                            u"myapp-readme.txt"_s, u"myapp.ver"_s, u"myapp.loc"_s};
    // One run token in every temporary name, so that another run's files
    // in transit never share a name with this one's.
    static const QRegularExpression token(u"\\.([0-9a-f]{8})\\.part$"_s);
    const QString runToken = stored.isEmpty() ? QString() : token.match(stored.first()).captured(1);
    EXPECT_FALSE(runToken.isEmpty()) << stored.join(u' ').toStdString();
    QStringList temporary;
    for (const QString &name : order)
        temporary << TemporaryName(name, runToken);
    EXPECT_EQ(stored, temporary);
    EXPECT_EQ(renamed, order);
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(u"  Connecting to FTP server"_s));
    EXPECT_TRUE(log.contains(u"    Remote directory: "_s + py.remoteDir() + u"/beta"_s));
    EXPECT_EQ(log.filter(QRegularExpression(u"^      Elapsed time: \\d+:\\d\\d,\\d\\d\\d$"_s)).size(), 10);
}

// A target naming no server never reaches an unattended run: the run
// refuses the task before it starts (tests/cli/TaskCheckRunTest.cpp).
TEST_F(PublishToFtp, RefusedLoginMarksTheServerAndTheOthersGoOn)
{
    FtpServerOptions refusing;
    refusing.faults.refuseLogin = true;
    FtpTestServer bad(refusing);
    RELAYON_REQUIRE_FTP_SERVER(bad);
    FtpTestServer good;
    RELAYON_REQUIRE_FTP_SERVER(good);
    writeAll(root + u"/web/page.htt"_s, "<!-- #var\r\nmyapp-vers =\r\n-->\r\n[%myapp-vers]\r\n");
    task.FtpServers = {TaskServerFor(bad, 0), TaskServerFor(good, 1)};
    task.FtpTargets = {{{0, u"one"_s}, false}, {{0, u"two"_s}, false}, {{1, QString()}, false}};
    task.HtmlPages = {{root + u"/web/page.htt"_s, {0, QString()}}, {root + u"/web/page.htt"_s, {1, u"www"_s}}};

    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2);
    const QStringList log = logLines();
    EXPECT_EQ(log.filter(u"  Connection to FTP server failed: 530 "_s).size(), 1) << "one try per server and run";
    // Each target the failed server leaves out says so, by its name.
    const QString badServer = u"ftp://"_s + bad.host() + u':' + QString::number(bad.port());
    const QString because = u": the connection to this server failed before"_s;
    EXPECT_EQ(log.filter(u"Skip copy to"_s),
              (QStringList{u"      Skip copy to "_s + badServer + bad.remoteDir() + u"/two"_s + because,
                           u"      Skip copy to page.html > "_s + badServer + bad.remoteDir() + because}))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(good.rootDir() + u"/MyAppSetup-4.7.0312.exe"_s)) << "the others go on";
    EXPECT_TRUE(QFileInfo::exists(good.rootDir() + u"/www/page.html"_s));
    EXPECT_EQ(bad.log().count(u"FTP session opened"_s), 1) << "the failed server is not tried again";
}

// The target is a nested folder that does not exist yet, so the program has to get through the
// whole plan without creating it.
TEST_F(PublishToFtp, SimulationConnectsButChangesNothing)
{
    FtpTestServer py;
    RELAYON_REQUIRE_FTP_SERVER(py);
    ASSERT_TRUE(py.putFile(u"MyAppSetup-4.6.0000.exe"_s, "old"));
    task.FtpServers = {TaskServerFor(py, 0)};
    task.FtpTargets = {{{0, u"new/folder"_s}, true}};
    const ProcessResult r = run({u"-force"_s, u"-continue"_s, u"-test"_s});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Six, as for any marked target in this fixture: four release files and two version files.
    EXPECT_TRUE(r.out.contains(u"Simulation: 6 file(s) would be copied"_s)) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(py.rootDir() + u"/new"_s)) << "a missing folder is only announced";
    EXPECT_TRUE(QFileInfo::exists(py.rootDir() + u"/MyAppSetup-4.6.0000.exe"_s)) << "nothing is deleted";
    // Uploads go to temporary names first, so the final folder alone would not prove that nothing
    // was sent. The server's log does.
    EXPECT_FALSE(py.log().contains(u"STOR"_s));
}

// Made once with the cipher as it was first released and never written
// again: a change of the cipher that would lock users out of their task
// files fails here.
TEST_F(PublishToFtp, AStoredTaskFileStillLogsIn)
{
    FtpTestServer py;
    RELAYON_REQUIRE_FTP_SERVER(py);
    TIniFile ini = *TIniFile::load(QStringLiteral(RELAYON_FIXTURES_DIR "/tasks/enciphered-passwords.rlt"));
    // Both passwords are deciphered directly before the run, so a changed cipher shows up as such
    // and not merely as a failed login.
    EXPECT_EQ(crypt::DecipherPassword(ini.readString(u"Ftp000"_s, u"Password"_s)), py.password().toUtf8());
    EXPECT_EQ(crypt::DecipherPassword(ini.readString(u"Ftp000"_s, u"ProxyPassword"_s)), QByteArray("proxy-Pa55"));
    // Address, port and folder belong to the server just started and replace the stored ones. The
    // enciphered password stays as it was stored, so the login depends on deciphering it.
    ini.writeString(u"Ftp000"_s, u"Host"_s, py.host());
    ini.writeInteger(u"Ftp000"_s, u"Port"_s, py.port());
    ini.writeString(u"Ftp000"_s, u"Directory"_s, py.remoteDir());
    ini.writeInteger(u"Ftp000"_s, u"ProxyType"_s, 0);
    ini.writeString(u"Global"_s, u"VersionFile"_s, task.VersionFile);
    ini.writeString(u"Global"_s, u"SetupFile"_s, task.SetupFile);
    ASSERT_TRUE(ini.save(taskFile));
    // Calls the program directly: the fixture's run() would first save its own task over the file
    // prepared above.
    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(py.rootDir() + u"/MyAppSetup-4.7.0312.exe"_s));
}

// Ctrl+C while the server has yet to take the setup: that upload stops
// there, and the later targets are not served.
TEST_F(PublishToFtp, CtrlCStopsTheRunningUploadAndTheRest)
{
    FtpServerOptions slow;
    slow.faults.delayReplyCommand = u"STOR"_s;
    slow.faults.delayReplySeconds = 3;
    FtpTestServer first(slow);
    RELAYON_REQUIRE_FTP_SERVER(first);
    FtpTestServer second;
    RELAYON_REQUIRE_FTP_SERVER(second);
    task.FtpServers = {TaskServerFor(first, 0), TaskServerFor(second, 1)};
    task.FtpTargets = {{{0, QString()}, false}, {{1, QString()}, false}};
    EXPECT_EQ(interruptDuringTheFirstUpload().exitCode, 3);
    const QStringList log = logLines();
    EXPECT_FALSE(log.filter(u"Terminated by user"_s).isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(FilesIn(first.rootDir()), QStringList()) << "the running upload stopped, its file is gone";
    EXPECT_EQ(FilesIn(second.rootDir()), QStringList()) << "later targets are stopped";
}

// With thousands of files in the folder a listing after each upload costs
// far more than the upload; SIZE asks for the one file.
TEST_F(PublishToFtp, EachUploadIsCheckedBySizeOrWithoutItByAListing)
{
    for (const bool withSize : {true, false}) {
        SCOPED_TRACE(withSize ? "SIZE" : "no SIZE");
        // A new server for each round keeps the log, and so the list of commands, limited to one
        // run.
        FtpTestServer py({.disabledCommands = withSize ? QStringList() : QStringList{u"SIZE"_s}});
        RELAYON_REQUIRE_FTP_SERVER(py);
        task.FtpServers = {TaskServerFor(py, 0)};
        task.FtpTargets = {{{0, QString()}, false}};
        const ProcessResult r = run({u"-force"_s, u"-continue"_s});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();

        const QStringList commands = commandsOf(py);
        qsizetype uploads = 0;
        // Cuts the commands into the stretches between uploads. For STOR, SIZE, RNTO, STOR the
        // first stretch is mid(1, 2), that is SIZE and RNTO. After the last STOR next is -1, so
        // mid() takes everything to the end, the upload is still counted and the loop stops.
        for (qsizetype stor = commands.indexOf(u"STOR"_s); stor >= 0; ++uploads) {
            const qsizetype next = commands.indexOf(u"STOR"_s, stor + 1);
            const QStringList after = commands.mid(stor + 1, next < 0 ? -1 : next - stor - 1);
            EXPECT_EQ(after.contains(u"SIZE"_s), withSize) << after.join(u' ').toStdString();
            // The two ways exclude each other: with SIZE no listing may follow any upload, not
            // even the last one, whose stretch runs to the end of the session.
            EXPECT_EQ(after.contains(u"MLSD"_s) || after.contains(u"LIST"_s), !withSize) << after.join(u' ').toStdString();
            stor = next;
        }
        // An unmarked target takes four files. The count also keeps the test from passing when no
        // STOR was found and the loop body did not run.
        EXPECT_EQ(uploads, 4);
    }
}

// Whatever a server can do, it ends with the whole release under the
// final names and nothing temporary: verified by the strongest digest it
// computes, and sent straight to its names when it may not rename.
TEST_F(PublishToFtp, ServersOfDifferentAbilitiesGetTheWholeReleaseVerified)
{
    struct Case {
        const char *name;
        FtpServerOptions options;
        QString verifiedBy;
        bool renames;
    };
    const Case cases[] = {
        {"HASH", {.digestCommands = {u"HASH"_s}}, u"SHA-256"_s, true},
        {"XMD5 only", {.digestCommands = {u"XMD5"_s}}, u"MD5"_s, true},
        {"XCRC only", {.digestCommands = {u"XCRC"_s}}, u"CRC-32"_s, true},
        {"no digests", {}, u"size"_s, true},
        {"no right to rename", {.noRenameRight = true}, u"size"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer py(c.options);
        RELAYON_REQUIRE_FTP_SERVER(py);
        ASSERT_TRUE(py.putFile(u"MyAppSetup-4.6.0000.exe"_s, "old"));
        task.FtpServers = {TaskServerFor(py, 0)};
        task.FtpTargets = {{{0, QString()}, true}};
        const ProcessResult r = run({u"-force"_s, u"-continue"_s});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QStringList log = logLines();
        EXPECT_EQ(log.filter(u"Uploads are verified by "_s + c.verifiedBy).size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(log.filter(u"cannot rename files"_s).size(), c.renames ? 0 : 1);
        EXPECT_EQ(FilesIn(py.rootDir()), (QStringList{u"MyAppSetup-4.7.0312.exe"_s, u"MyAppSetup-4.7.0312.md5"_s,
                                                      u"MyAppSetup-4.7.0312.sha256"_s, u"myapp-readme.txt"_s,
                                                      u"myapp.loc"_s, u"myapp.ver"_s}))
            << "earlier version removed, no temporary file left";
        EXPECT_EQ(ReadFile(py.rootDir() + u"/MyAppSetup-4.7.0312.exe"_s),
                  ReadFile(root + u"/build/MyAppSetup-4.7.0312.exe"_s));
    }
}

TEST_F(PublishToFtp, ServerThatCannotSetTimesIsNamedOnceAndTheRunSucceeds)
{
    FtpTestServer py({.disabledCommands = {u"MFMT"_s}});
    RELAYON_REQUIRE_FTP_SERVER(py);
    task.FtpServers = {TaskServerFor(py, 0)};
    // Two targets on one server, six files and four. The missing ability must be reported once for
    // the server, not for each target or file.
    task.FtpTargets = {{{0, u"one"_s}, true}, {{0, u"two"_s}, false}};
    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"10 file(s) copied"_s)) << r.out.toStdString();
    const QStringList log = logLines();
    EXPECT_EQ(log.filter(u"The server cannot set file times"_s).size(), 1) << log.join(u'\n').toStdString();
    // The message about a single file must not appear either, since it would repeat the same cause
    // ten times.
    EXPECT_TRUE(log.filter(u"Timestamp could not be set"_s).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(py.rootDir() + u"/two/MyAppSetup-4.7.0312.exe"_s));
}

// After Ctrl+C nothing more is sent: the running upload stops and leaves
// nothing behind, no checksum, version file or additional file follows it,
// the next target is not tried (so no connection error), and the log says
// it once.
TEST_F(PublishToFtp, CtrlCSendsNothingAfterTheRunningUpload)
{
    FtpServerOptions slow;
    slow.faults.delayReplyCommand = u"STOR"_s;
    slow.faults.delayReplySeconds = 1.5;
    FtpTestServer ftp(slow);
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    task.FtpServers = {TaskServerFor(ftp, 0)};
    task.FtpTargets = {{{0, QString()}, true}, {{0, u"mirror"_s}, true}};
    const ProcessResult r = interruptDuringTheFirstUpload();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(FilesIn(ftp.rootDir()), QStringList()) << logLines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(ftp.rootDir() + u"/mirror"_s));
    const QStringList log = logLines();
    // Said once as an error; the summary and the last line say it again.
    EXPECT_EQ(log.filter(u"==> Terminated by user"_s).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(u"Connection to FTP server failed"_s).isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_FALSE(r.err.contains(u"Connection to FTP server failed"_s)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(u"Done"_s)) << r.out.toStdString();
}

namespace {

// Runs a checking tool in `folder`; its exit code.
int runIn(const QString &folder, const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, arguments);
    // A tool that does not start, takes longer than a minute or crashes gives -1, which cannot be
    // mistaken for the 0 of a passed check.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// With the list and signing on, every target folder checks out with
// "sha256sum -c" and the list's signature with the key: on the server as
// it received the files and in a local folder. The earlier release's
// lists go with it; a changed file fails the check.
TEST_F(PublishToFtp, SignedChecksumListChecksOutInEveryTargetFolder)
{
    FtpTestServer py;
    RELAYON_REQUIRE_FTP_SERVER(py);
    GpgHome gpg;
    ASSERT_TRUE(gpg.isValid());
    relayon.environment().insert(u"GNUPGHOME"_s, gpg.path());
    task.CreatePgp = true;
    task.PgpID = gpg.keyId();
    task.CreateChecksumList = true;
    task.AdditionalFiles.push_back({root + u"/docs/license.txt"_s, false});
    writeAll(root + u"/docs/license.txt"_s, "license");
    const QString local = root + u"/out"_s;
    const QStringList earlier{u"MyAppSetup-4.6.0000.exe"_s, u"MyAppSetup-4.6.0000.sha256sums"_s,
                              u"MyAppSetup-4.6.0000.sha256sums.sig"_s, u"MyAppSetup-4.6.0000.md5sums"_s};
    for (const QString &name : earlier) {
        ASSERT_TRUE(py.putFile(u"rel/"_s + name, "old"));
        writeAll(local + u'/' + name, "old");
    }
    task.FtpServers = {TaskServerFor(py, 0)};
    task.FtpTargets = {{{0, u"rel"_s}, true}};
    task.TargetDirs = {{local, false}};

    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();

    const QString list = u"MyAppSetup-4.7.0312.sha256sums"_s;
    QStringList release{u"MyAppSetup-4.7.0312.exe"_s,    u"MyAppSetup-4.7.0312.exe.sig"_s,
                        u"MyAppSetup-4.7.0312.md5"_s,    u"MyAppSetup-4.7.0312.md5sums"_s,
                        u"MyAppSetup-4.7.0312.sha256"_s, list,
                        list + u".sig"_s,                u"license.txt"_s,
                        u"myapp-readme.txt"_s};
    release.sort();
    QStringList marked = release + QStringList{u"myapp.loc"_s, u"myapp.ver"_s};
    marked.sort();
    const QString remote = py.rootDir() + u"/rel"_s;
    EXPECT_EQ(FilesIn(remote), marked) << "the earlier lists are gone";
    EXPECT_EQ(FilesIn(local), release);
    for (const QString &folder : {remote, local}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(runIn(folder, u"sha256sum"_s, {u"-c"_s, u"--strict"_s, list}), 0);
        EXPECT_EQ(runIn(folder, u"md5sum"_s, {u"-c"_s, u"--strict"_s, u"MyAppSetup-4.7.0312.md5sums"_s}), 0);
        EXPECT_EQ(gpg.verify(folder + u'/' + list + u".sig"_s, folder + u'/' + list), 0);
    }
    EXPECT_EQ(ReadFile(remote + u'/' + list), ReadFile(root + u"/build/"_s + list));

    writeAll(remote + u"/myapp-readme.txt"_s, "tampered");
    EXPECT_NE(runIn(remote, u"sha256sum"_s, {u"-c"_s, u"--strict"_s, list}), 0);
}
