// Ctrl+C in an unattended run: the targets the run did not reach say
// "skipped (cancelled)" in the summary and the report, whatever their kind,
// and nothing reaches them; the target being served keeps what arrived.

#include "reliability/ReleaseTree.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Runs a program on a terminal of its own and sends it SIGINT once its
// output has shown each marker in turn; prints what the terminal showed
// and ends with the program's exit code (99: the markers never came).
const char kInterruptOnTerminal[] = R"(
import os, pty, signal, sys, time
count = int(sys.argv[1])
markers = [m.encode() for m in sys.argv[2:2 + count]]
command = sys.argv[2 + count:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(command[0], command)
seen, position, found, sent = b'', 0, 0, False
deadline = time.time() + 120
while time.time() < deadline:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    while found < count and seen.find(markers[found], position) >= 0:
        position = seen.find(markers[found], position) + len(markers[found])
        found += 1
    if found == count and not sent:
        time.sleep(0.3)
        os.kill(pid, signal.SIGINT)
        signalled = time.time()
        sent = True
_, status = os.waitpid(pid, 0)
if sent:
    sys.stderr.write('ended %.1f s after the signal\n' % (time.time() - signalled))
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status) if sent else 99)
)";

class CancelledRun : public ReleaseTree {
protected:
    // One target of every kind after a local folder: two FTP targets (the
    // first may be slowed down), an SFTP target and an HTML page.
    // The SFTP server `ssh` as server `id`, logging in with its client key,
    // into its "pub" folder; `port` 0 is the server's own.
    static TFtpSettings sftpServer(const SshTestServer &ssh, int id, quint16 port = 0)
    {
        TFtpSettings sftp;
        sftp.ID = id;
        sftp.FtpPar.Protocol = TServerProtocol::Sftp;
        sftp.FtpPar.Host = ssh.host();
        sftp.FtpPar.Port = port ? port : ssh.port();
        sftp.FtpPar.Username = ssh.user();
        sftp.FtpPar.Directory = ssh.dataDir() + u"/pub"_s;
        sftp.FtpPar.SshAuth = TSshAuth::KeyFile;
        sftp.FtpPar.KeyFile = ssh.clientKeyPath();
        sftp.FtpPar.ConnTimeout = 10000;
        return sftp;
    }

    void publishToEveryKind(const FtpTestServer &ftp, const SshTestServer &ssh)
    {
        WriteFileOrFail(relayon.home() + u"/.ssh/known_hosts"_s, ssh.knownHostsLine().toUtf8() + "\n");
        task.FtpServers = {TaskServerFor(ftp, 0), sftpServer(ssh, 1)};
        task.TargetDirs = {{root + u"/out"_s, true}};
        task.FtpTargets = {{{0, u"first"_s}, true}, {{0, u"second"_s}, false}, {{1, QString()}, false}};
        WriteFileOrFail(root + u"/web/download.htt"_s,
                        "<!-- #var\r\nmyapp-vers =\r\n-->\r\n<p>[%myapp-setup] [%myapp-vers]</p>\r\n");
        task.HtmlPages = {{root + u"/web/download.htt"_s, {0, u"www"_s}}};
        saveTask();
    }

    // The run on a terminal, Ctrl+C once the output showed `markers`.
    ProcessResult interruptAfter(const QStringList &markers)
    {
        QProcess p;
        p.setProcessEnvironment(relayon.environment());
        p.start(u"python3"_s, QStringList{u"-c"_s, QString::fromLatin1(kInterruptOnTerminal),
                                          QString::number(markers.size())}
                                  + markers
                                  + QStringList{QStringLiteral(RELAYON_BINARY), u"-force"_s, u"-continue"_s,
                                                u"--report="_s + reportFile(), taskFile()});
        EXPECT_TRUE(p.waitForFinished(150000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r'),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QString reportFile() const { return root + u"/run.json"_s; }

    QJsonArray reportedTargets() const
    {
        return QJsonDocument::fromJson(ReadFile(reportFile())).object()[u"targets"_s].toArray();
    }

    static QStringList summaryOf(const ProcessResult &r)
    {
        const QStringList out = r.out.split(u'\n');
        const qsizetype at = out.indexOf(u"Summary:"_s);
        return at < 0 ? QStringList() : out.mid(at + 1, 5);
    }
};

} // namespace

TEST_F(CancelledRun, TargetsNotReachedAreSkippedWithNothingSentWhateverTheirKind)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    GpgHome protectedKey(u"Key-Password-7"_s);
    ASSERT_TRUE(protectedKey.isValid());
    struct Case {
        const char *where;
        std::function<void()> arrange;
        QStringList markers;
        qsizetype served; // targets reached before the cancel: the local folder, the first FTP target
    };
    const Case cases[] = {
        // Without the .ver template the run asks whether to go on; Ctrl+C
        // comes while the question waits on the terminal.
        {"at the question before anything is copied",
         [this] { QFile::remove(root + u"/web/myapp.ver"_s); }, {u"Continue without copying this file?"_s}, 0},
        // The signing key's password is asked for on the terminal.
        {"at the password prompt of the signing key",
         [&] {
             relayon.environment().insert(u"GNUPGHOME"_s, protectedKey.path());
             task.CreatePgp = true;
             task.PgpID = protectedKey.keyId();
         },
         {u"requires a password:"_s}, 0},
        // The first FTP target's server holds its first upload back.
        {"while the first FTP target receives the setup", [] {},
         {u"Connecting to FTP server"_s, u"Setup file:"_s}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        FtpTestServer ftp({.faults = {.delayReplyCommand = u"STOR"_s, .delayReplySeconds = 3}});
        RELAYON_REQUIRE_FTP_SERVER(ftp);
        QDir(root + u"/out"_s).removeRecursively();
        QDir(ssh.dataDir() + u"/pub"_s).removeRecursively();
        QFile::remove(reportFile());
        WriteFileOrFail(root + u"/web/myapp.ver"_s, "0\r\n");
        task.CreatePgp = false;
        c.arrange();
        publishToEveryKind(ftp, ssh);

        const ProcessResult r = interruptAfter(c.markers);
        ASSERT_EQ(r.exitCode, 3) << describe(r, logText());
        const QStringList summary = summaryOf(r);
        const QJsonArray targets = reportedTargets();
        const QStringList kinds{u"folder"_s, u"ftp"_s, u"ftp"_s, u"sftp"_s, u"page"_s};
        ASSERT_EQ(targets.size(), kinds.size()) << describe(r, logText());
        ASSERT_EQ(summary.size(), kinds.size()) << describe(r, logText());
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const QJsonObject target = targets[i].toObject();
            SCOPED_TRACE(target[u"target"_s].toString().toStdString());
            EXPECT_EQ(target[u"kind"_s].toString(), kinds[i]);
            if (i < c.served) {
                EXPECT_NE(target[u"status"_s].toString(), u"skipped"_s);
                continue;
            }
            EXPECT_EQ(summary[i], u"  "_s + target[u"target"_s].toString() + u": skipped (cancelled)"_s);
            EXPECT_EQ(target[u"status"_s].toString(), u"skipped"_s);
            EXPECT_EQ(target[u"reason"_s].toString(), u"cancelled"_s);
            EXPECT_EQ(target[u"filesSent"_s].toInt(-1), 0);
            EXPECT_EQ(target[u"files"_s].toArray(), QJsonArray()) << "no record of another target";
            EXPECT_EQ(target[u"errors"_s].toArray(), QJsonArray());
        }

        // Nothing reached a skipped target; the page was not even made.
        EXPECT_EQ(FilesBelow(ftp.rootDir() + u"/second"_s), QStringList());
        EXPECT_EQ(FilesBelow(ftp.rootDir() + u"/www"_s), QStringList());
        EXPECT_EQ(FilesBelow(ssh.dataDir() + u"/pub"_s), QStringList());
        EXPECT_FALSE(QFileInfo::exists(root + u"/web/download.html"_s));
        if (c.served == 0) {
            EXPECT_EQ(FilesBelow(root + u"/out"_s), QStringList());
            EXPECT_EQ(FilesBelow(ftp.rootDir() + u"/first"_s), QStringList());
            continue;
        }
        // The target being served when the cancel came tells what arrived.
        const QJsonObject first = targets[1].toObject();
        EXPECT_EQ(first[u"status"_s].toString(), u"failed"_s);
        EXPECT_EQ(first[u"reason"_s].toString(), u"Terminated by user"_s);
        int arrived = 0;
        for (const QJsonValue &file : first[u"files"_s].toArray()) {
            const QString name = file[u"name"_s].toString();
            const bool ok = file[u"status"_s].toString() == u"ok"_s;
            arrived += ok ? 1 : 0;
            EXPECT_EQ(QFileInfo::exists(ftp.rootDir() + u"/first/"_s + name), ok) << name.toStdString();
        }
        EXPECT_EQ(first[u"files"_s].toArray().size(), 1) << "the setup was under way, nothing after it";
        EXPECT_EQ(first[u"filesSent"_s].toInt(), arrived);
    }
}

// Ctrl+C while an SFTP server holds the upload of the setup still (it
// stopped reading): the transfer ends at once, not when the wait for the
// server runs out, and nothing takes the setup's name.
TEST_F(CancelledRun, AnSftpTransferTheServerHoldsStillEndsAtOnce)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    // The first connection only learns the pinned host key; the second
    // carries the setup.
    FaultProxy proxy({.targetPort = ssh.port(), .cut = ProxyCut::Data, .afterDataBytes = 1024 * 1024,
                      .cutUpload = 2, .stallAtCut = true, .stream = true});
    RELAYON_REQUIRE_PROXY(proxy);
    TFtpSettings sftp = sftpServer(ssh, 0, proxy.port());
    sftp.FtpPar.HostKey = ssh.hostKeyFingerprint();
    task.FtpServers = {sftp};
    task.FtpTargets = {{{0, QString()}, false}};
    saveTask();

    const ProcessResult r = interruptAfter({u"Connecting to SFTP server"_s, u"Setup file:"_s});
    ASSERT_EQ(r.exitCode, 3) << describe(r, logText()) << proxy.log().toStdString();
    const QString ended = r.err.section(u"ended "_s, 1).section(u' ', 0, 0);
    EXPECT_LT(ended.toDouble(), 5.0) << r.err.toStdString();
    ASSERT_TRUE(proxy.log().contains(u"stalled"_s)) << proxy.log().toStdString();
    const QJsonArray targets = reportedTargets();
    ASSERT_EQ(targets.size(), 1) << describe(r, logText());
    const QJsonObject target = targets[0].toObject();
    EXPECT_EQ(target[u"status"_s].toString(), u"failed"_s);
    EXPECT_EQ(target[u"reason"_s].toString(), u"Terminated by user"_s);
    EXPECT_EQ(FilesBelow(ssh.dataDir() + u"/pub"_s), QStringList()) << "the temporary file is removed";
}
