// The files that vouch for others on a target: the checksum lists and the
// list's signature vouch for the files they name, the version files for
// the whole release. The relayon executable publishes one release to a
// local folder, an FTP server and an SFTP server at once; where a file
// fails, what vouches for it must stay away, and an optional file that is
// not there is skipped alike on every kind of target.

#include "reliability/ReleaseTree.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

const QString kSha256List = u"MyAppSetup-4.7.0312.sha256sums"_s;
const QString kMd5List = u"MyAppSetup-4.7.0312.md5sums"_s;
const QString kListSignature = u"MyAppSetup-4.7.0312.sha256sums.sig"_s;

// One target of each kind in the same run, and the folder on disk where
// its files land.
struct Target {
    const char *kind;
    QString folder;     // on disk
    QString logFolder;  // as the log's "directory:" line names it
};

class VouchingFiles : public ReleaseTree {
protected:
    // An SFTP server of the task: the login's key, the host key pinned.
    static TFtpSettings sftpServer(const SshTestServer &ssh, qint32 id, const QString &directory)
    {
        TFtpSettings server;
        server.ID = id;
        TFtpParams &p = server.FtpPar;
        p.Protocol = TServerProtocol::Sftp;
        p.Host = ssh.host();
        p.Port = ssh.port();
        p.Username = ssh.user();
        p.Directory = directory;
        p.ConnTimeout = 10000;
        p.SshAuth = TSshAuth::KeyFile;
        p.KeyFile = ssh.clientKeyPath();
        p.HostKey = ssh.hostKeyFingerprint();
        return server;
    }

    // Run as root, sshd logs in as another user: what the test put there
    // is that user's to change.
    static void shareWithEveryone(const QString &folder)
    {
        QFile::setPermissions(folder, QFile::Permissions(0x7777));
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::Permissions(0x7777) : QFile::Permissions(0x6666));
        }
    }

    // The task publishes to `local`, to `ftp` and to `ssh` in `sftpFolder`,
    // all three marked for the version files.
    void publishToAll(const QString &local, const FtpTestServer &ftp, const SshTestServer &ssh,
                      const QString &sftpFolder)
    {
        task.TargetDirs = {{local, true}};
        task.FtpServers = {TaskServerFor(ftp, 0), sftpServer(ssh, 1, sftpFolder)};
        task.FtpTargets = {{{0, QString()}, true}, {{1, QString()}, true}};
    }


    // The log lines of one target: from its directory line to the next
    // target's.
    QStringList section(const Target &target) const
    {
        const QStringList lines = logLines();
        const auto isStart = [](const QString &line) {
            return line.startsWith(u"    Destination directory: "_s) || line.startsWith(u"    Remote directory: "_s);
        };
        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
            if (isStart(lines[i]) && lines[i].endsWith(u"directory: "_s + target.logFolder))
                at = i;
        QStringList result;
        for (qsizetype i = at; at >= 0 && i < lines.size() && (i == at || !isStart(lines[i])); ++i)
            result << lines[i];
        return result;
    }

    // "sha256sum -c" / "md5sum -c" of a list in the folder it was published to.
    static int checkList(const QString &program, const QString &folder, const QString &list, QString &output)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, {u"-c"_s, list});
        if (!p.waitForFinished(60000))
            return -1;
        output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The lists are there, every file they name checks out and the list's
    // signature is good.
    void expectListsCheckOut(const Target &target) const
    {
        SCOPED_TRACE(target.kind);
        QString output;
        EXPECT_EQ(checkList(u"sha256sum"_s, target.folder, kSha256List, output), 0) << output.toStdString();
        EXPECT_EQ(output.count(u": OK"_s), 4) << "setup, signature, two additional files: " << output.toStdString();
        EXPECT_EQ(checkList(u"md5sum"_s, target.folder, kMd5List, output), 0) << output.toStdString();
        EXPECT_EQ(m_gpg.verify(target.folder + u'/' + kListSignature, target.folder + u'/' + kSha256List), 0);
    }

    GpgHome m_gpg;
};

// Whether the log says that the additional file `name` failed: an error
// line follows its line (after a server's note on renames, if any).
bool failedInLog(const QStringList &lines, const QString &name)
{
    const qsizetype at = lines.indexOf(u"      Additional file: "_s + name);
    return at >= 0 && (lines.value(at + 1).startsWith(u"      ==> "_s) || lines.value(at + 2).startsWith(u"      ==> "_s));
}

QJsonObject readJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

} // namespace

// A file the list names fails on a target (a folder in its place, or a full
// disk or quota): on that target neither list nor the list's signature
// nor the version files appear, and the log says why. Once the fault is
// gone the next run places them, and "sha256sum -c", "md5sum -c" and
// "gpg --verify" pass in every target folder.
TEST_F(VouchingFiles, ListsStayAwayWhereAFileTheyNameFailed)
{
    signWith(m_gpg);
    task.CreateChecksumList = true;
    WriteFileOrFail(root + u"/docs/manual.pdf"_s, QByteArray(3 * kOneMiB, 'm'));
    task.AdditionalFiles.push_back({root + u"/docs/manual.pdf"_s, false});
    struct Case {
        const char *name;
        QString failing;          // the listed file that fails on every target
        bool fullDisk;            // else a folder stands in its place
    };
    const Case cases[] = {
        {"a folder in the place of a listed file", u"myapp-readme.txt"_s, false},
        {"a full disk or quota", u"manual.pdf"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 20 MiB with 12 MiB taken: the setup (6 MiB) and the small files
        // fit, the manual (3 MiB) does not. Without the ballast the next
        // run fits, the setup's new copy beside the old one included.
        std::optional<SmallFileSystem> localDisk, sftpDisk;
        if (c.fullDisk) {
            localDisk.emplace(20 * kOneMiB);
            sftpDisk.emplace(20 * kOneMiB);
            if (!localDisk->isMounted() || !sftpDisk->isMounted()) {
                std::cout << "[  SKIPPED ] " << localDisk->reason().toStdString() << "\n";
                continue;
            }
        }
        FtpServerOptions options;
        if (c.fullDisk)
            options.faults.quotaBytes = 20 * kOneMiB;
        FtpTestServer ftp(options);
        RELAYON_REQUIRE_FTP_SERVER(ftp);
        SshTestServer ssh;
        RELAYON_REQUIRE_SSH_SERVER(ssh);
        const QString local = (c.fullDisk ? localDisk->path() : root + u"/out"_s) + u"/releases"_s;
        const QString sftpRoot = c.fullDisk ? sftpDisk->path() : ssh.dataDir();
        const QString sftp = sftpRoot + u"/pub"_s;
        const Target targets[] = {{"local folder", local, local + u'/'},
                                  {"FTP", ftp.rootDir(), ftp.remoteDir()},
                                  {"SFTP", sftp, sftp}};
        const QStringList ballast{localDisk ? localDisk->path() + u"/ballast.bin"_s : QString(),
                                  ftp.rootDir() + u"/ballast.bin"_s,
                                  sftpDisk ? sftpDisk->path() + u"/ballast.bin"_s : QString()};
        for (const Target &t : targets) {
            QDir().mkpath(t.folder);
            if (!c.fullDisk)
                QDir().mkpath(t.folder + u'/' + c.failing);
        }
        if (c.fullDisk) {
            WriteFileOrFail(ballast[0], QByteArray(12 * kOneMiB, 'b'));
            ASSERT_TRUE(ftp.putFile(u"ballast.bin"_s, QByteArray(12 * kOneMiB, 'b')));
            WriteFileOrFail(ballast[2], QByteArray(12 * kOneMiB, 'b'));
        }
        shareWithEveryone(sftpRoot);
        publishToAll(local, ftp, ssh, sftp);

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        for (const Target &t : targets) {
            SCOPED_TRACE(t.kind);
            const QString lines = section(t).join(u'\n');
            for (const QString &name : {kSha256List, kMd5List, kListSignature, u"myapp.ver"_s, u"myapp.loc"_s})
                EXPECT_FALSE(QFileInfo::exists(t.folder + u'/' + name)) << name.toStdString() << "\n" << lines.toStdString();
            EXPECT_TRUE(QFileInfo::exists(t.folder + u'/' + releaseName)) << lines.toStdString();
            EXPECT_FALSE(QFileInfo(t.folder + u'/' + c.failing).isFile()) << lines.toStdString();
            EXPECT_TRUE(failedInLog(section(t), c.failing)) << lines.toStdString();
            EXPECT_EQ(lines.count(u"Checksum list not sent: the release did not arrive whole"_s), 1)
                << lines.toStdString();
            EXPECT_EQ(lines.count(u"Version files not sent: the release did not arrive whole"_s), 1)
                << lines.toStdString();
            EXPECT_FALSE(lines.contains(u"  Checksum list: "_s)) << lines.toStdString();
            // One name refused is no server that cannot rename: the files
            // after it still go under temporary names.
            EXPECT_FALSE(lines.contains(u"The server cannot rename files"_s)) << lines.toStdString();
        }
        expectSourcesUntouched();

        for (const Target &t : targets)
            QDir(t.folder + u'/' + c.failing).removeRecursively();
        if (c.fullDisk) {
            for (const QString &file : ballast)
                ASSERT_TRUE(QFile::remove(file)) << file.toStdString();
        }
        const ProcessResult next = run();
        EXPECT_EQ(next.exitCode, 0) << describe(next, logText());
        for (const Target &t : targets) {
            expectReleaseComplete(t.folder, true);
            expectListsCheckOut(t);
        }
    }
}

// A task whose optional location file does not exist: every kind of target
// skips it with one line, counts only what was sent, and the run ends
// with 0; the summary and the report do not name it as sent. A simulation
// counts the same way.
TEST_F(VouchingFiles, AMissingLocationFileIsSkippedOnEveryTargetKind)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    ASSERT_TRUE(QFile::remove(root + u"/web/myapp.loc"_s));
    const QString local = root + u"/out"_s;
    const QString sftp = ssh.dataDir() + u"/pub"_s;
    QDir().mkpath(sftp);
    shareWithEveryone(ssh.dataDir());
    publishToAll(local, ftp, ssh, sftp);
    const Target targets[] = {{"local folder", local, local + u'/'},
                              {"FTP", ftp.rootDir(), ftp.remoteDir()},
                              {"SFTP", sftp, sftp}};
    const QString report = root + u"/run.json"_s;
    // The setup, its two checksum files, the additional file, the .ver file.
    const QStringList sent{releaseName, u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                           u"myapp-readme.txt"_s, u"myapp.ver"_s};
    for (const bool simulation : {true, false}) {
        SCOPED_TRACE(simulation ? "simulation" : "real run");
        const ProcessResult r = run(simulation ? QStringList{u"-test"_s, u"--report="_s + report}
                                               : QStringList{u"--report="_s + report});
        ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
        EXPECT_EQ(logText().count(u"      Version file not found, skipped: myapp.loc"_s), 3) << logText().toStdString();
        EXPECT_FALSE(logText().contains(u"Download location"_s)) << logText().toStdString();
        EXPECT_FALSE(logText().contains(u"==> "_s)) << logText().toStdString();
        EXPECT_TRUE(r.out.contains(simulation ? u"Simulation: 15 file(s) would be copied"_s : u"15 file(s) copied"_s))
            << r.out.toStdString();
        EXPECT_EQ(r.out.count(simulation ? u": ok, 5 file(s) would be sent"_s : u": ok, 5 file(s) sent"_s), 3)
            << r.out.toStdString();
        for (const Target &t : targets) {
            SCOPED_TRACE(t.kind);
            EXPECT_EQ(section(t).filter(u"Version file not found, skipped: myapp.loc"_s).size(), 1)
                << section(t).join(u'\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(t.folder + u"/myapp.loc"_s));
            EXPECT_EQ(QFileInfo::exists(t.folder + u"/myapp.ver"_s), !simulation);
        }
        const QJsonArray reported = readJson(ReadFile(report))[u"targets"_s].toArray();
        ASSERT_EQ(reported.size(), 3) << ReadFile(report).toStdString();
        for (const QJsonValue &target : reported) {
            SCOPED_TRACE(target[u"target"_s].toString().toStdString());
            EXPECT_EQ(target[u"status"_s].toString(), u"ok"_s);
            EXPECT_EQ(target[u"filesSent"_s].toInt(), 5);
            QStringList names;
            for (const QJsonValue &file : target[u"files"_s].toArray())
                names << file[u"name"_s].toString();
            EXPECT_EQ(names.join(u' ').toStdString(), sent.join(u' ').toStdString());
        }
    }
    for (const Target &t : targets)
        expectReleaseComplete(t.folder, false);
}
