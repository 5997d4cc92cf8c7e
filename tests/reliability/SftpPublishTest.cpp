// The relayon executable publishing to OpenSSH's sshd over SFTP: every way
// of logging in, host keys that nothing vouches for or that changed, and a
// connection cut in the middle of the setup.

#include "reliability/ReleaseTree.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

enum class Login { Key, KeyWithPassphrase, Agent, Password };

// How the run learns to trust the host key: the user's known_hosts, or
// the key pinned in the task.
enum class Trust { KnownHosts, HashedKnownHosts, Pinned };

const QByteArray kPassphrase = "Key-Passphrase-61";

class SftpPublish : public ReleaseTree {
protected:
    // ssh takes the user's home from the passwd database, not from HOME:
    // the run's ssh is given a home of the test's own, whose known_hosts
    // the tests write.
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        RELAYON_REQUIRE_SSH_CLIENT_HOME(m_sshHome);
        relayon.environment() = m_sshHome.environment(relayon.environment());
    }

    // An SFTP server of the task for `ssh`, below `folder` of its data folder.
    static TFtpSettings sftpServer(const SshTestServer &ssh, Login login, const QString &folder = u"pub/new"_s,
                                   std::optional<quint16> port = std::nullopt)
    {
        TFtpSettings server;
        server.ID = 0;
        TFtpParams &p = server.FtpPar;
        p.Protocol = TServerProtocol::Sftp;
        p.Host = ssh.host();
        p.Port = port.value_or(ssh.port());
        p.Username = ssh.user();
        p.Directory = ssh.dataDir() + u'/' + folder;
        p.ConnTimeout = 10000;
        switch (login) {
        case Login::Password:
            p.SshAuth = TSshAuth::Password;
            p.Password = ssh.password();
            break;
        case Login::Key:
        case Login::KeyWithPassphrase:
            p.SshAuth = TSshAuth::KeyFile;
            p.KeyFile = ssh.clientKeyPath();
            p.KeyPassphrase = ssh.options().clientKeyPassphrase;
            break;
        case Login::Agent:
            p.SshAuth = TSshAuth::Agent;
            break;
        }
        return server;
    }

    void trustInKnownHosts(const SshTestServer &ssh, bool hashed = false)
    {
        const QString file = m_sshHome.knownHostsPath();
        WriteFileOrFail(file, ssh.knownHostsLine().toUtf8() + "\n");
        if (!hashed)
            return;
        // As OpenSSH writes it with HashKnownHosts: the host name is hidden.
        ASSERT_EQ(QProcess::execute(u"ssh-keygen"_s, {u"-q"_s, u"-H"_s, u"-f"_s, file}), 0);
        ASSERT_TRUE(ReadFile(file).startsWith("|1|")) << ReadFile(file).toStdString();
    }

    // Every place a secret could leak to, as text.
    void expectNowhere(const ProcessResult &r, const QByteArray &secret) const
    {
        ASSERT_FALSE(secret.isEmpty());
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        const QByteArray taskBytes = ReadFile(taskFile());
        const QString taskText = utf16.decode(taskBytes);
        for (const QString &text : {r.out, r.err, logText(), taskText, QString::fromLatin1(taskBytes)})
            EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << "leaked: " << secret.toStdString();
    }

    // What the test put below the data folder is the login's to change:
    // run as root, sshd logs in as another user.
    static void shareWithLogin(const SshTestServer &ssh)
    {
        QDirIterator it(ssh.dataDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::Permissions(0x7777) : QFile::Permissions(0x6666));
        }
    }

    static QStringList partFiles(const QString &folder)
    {
        return QDir(folder).entryList({u".*.part"_s}, QDir::Files | QDir::Hidden);
    }

    SshClientHome m_sshHome;
};

const QByteArray kTemplate = "Download page\r\n"
                             "<!-- #var\r\n"
                             "myapp-vers =\r\n"
                             "myapp-setup =\r\n"
                             "-->\r\n"
                             "<a href=\"[%myapp-setup]\">[%myapp-vers]</a>\r\n";

struct LoginCase {
    const char *name;
    Login login;
    Trust trust;
};

} // namespace

// Each way of logging in publishes the whole release and a page: bytes and
// times as the sources, missing folders made, the earlier version removed by
// the rule and files the rule does not match kept, no temporary file left,
// and no password or passphrase in the log, the output or the task file.
TEST_F(SftpPublish, EveryLogInPublishesTheReleaseAndThePage)
{
    const LoginCase cases[] = {{"key, known_hosts", Login::Key, Trust::KnownHosts},
                               {"key with a stored passphrase, pinned", Login::KeyWithPassphrase, Trust::Pinned},
                               {"agent, hashed known_hosts", Login::Agent, Trust::HashedKnownHosts},
                               {"password, known_hosts", Login::Password, Trust::KnownHosts}};
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.name);
        SshServerOptions options;
        if (c.login == Login::KeyWithPassphrase)
            options.clientKeyPassphrase = kPassphrase;
        SshTestServer ssh(options);
        RELAYON_REQUIRE_SSH_SERVER(ssh);
        if (c.login == Login::Password && !ssh.hasPasswordLogin()) {
            std::cout << "[  SKIPPED ] password login needs root\n";
            continue;
        }
        std::optional<SshTestAgent> agent;
        if (c.login == Login::Agent) {
            agent.emplace(ssh.clientKeyPath());
            ASSERT_TRUE(agent->isRunning()) << agent->errorString().toStdString();
            relayon.environment().insert(u"SSH_AUTH_SOCK"_s, QString::fromLocal8Bit(agent->socketPath()));
        } else {
            relayon.environment().remove(u"SSH_AUTH_SOCK"_s);
        }
        QFile::remove(m_sshHome.knownHostsPath());
        TFtpSettings server = sftpServer(ssh, c.login);
        if (c.trust == Trust::Pinned)
            server.FtpPar.HostKey = ssh.hostKeyFingerprint();
        else
            trustInKnownHosts(ssh, c.trust == Trust::HashedKnownHosts);
        const QString folder = ssh.dataDir() + u"/pub/new"_s;
        WriteFileOrFail(folder + u"/MyAppSetup-4.6.0000.exe"_s, "the previous setup");
        WriteFileOrFail(folder + u"/OtherApp-4.6.0000.exe"_s, "another product");
        WriteFileOrFail(folder + u"/MyAppSetup-notes.txt"_s, "notes");
        WriteFileOrFail(root + u"/web/download.htt"_s, kTemplate);
        shareWithLogin(ssh);
        publishTo(server);
        task.HtmlPages = {{root + u"/web/download.htt"_s, TVarField{0, u"www"_s}}};

        const ProcessResult r = run();
        ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
        expectReleaseComplete(folder, true);
        expectSourcesUntouched();
        EXPECT_EQ(QFileInfo(folder + u'/' + releaseName).lastModified().toSecsSinceEpoch(),
                  QFileInfo(task.SetupFile).lastModified().toSecsSinceEpoch());
        EXPECT_FALSE(QFileInfo::exists(folder + u"/MyAppSetup-4.6.0000.exe"_s)) << "the earlier version goes";
        EXPECT_TRUE(QFileInfo::exists(folder + u"/OtherApp-4.6.0000.exe"_s));
        EXPECT_TRUE(QFileInfo::exists(folder + u"/MyAppSetup-notes.txt"_s));
        EXPECT_EQ(partFiles(folder), QStringList());
        const QByteArray page = ReadFile(folder + u"/www/download.html"_s);
        EXPECT_TRUE(page.contains(QByteArray("href=\"" + releaseName.toUtf8() + "\""))) << page.toStdString();
        if (c.login == Login::Password)
            expectNowhere(r, ssh.password());
        if (c.login == Login::KeyWithPassphrase)
            expectNowhere(r, kPassphrase);
        QDir(ssh.dataDir() + u"/pub"_s).removeRecursively();
    }
}

// A host key that nothing vouches for, one that differs from the pinned or
// the remembered key, and a log-in the server refuses: the server fails
// with its reason in the log, nothing is sent, and the run ends with 2.
TEST_F(SftpPublish, RefusedConnectionsFailTheServerWithTheirReason)
{
    SshTestServer ssh({.clientKeyPassphrase = kPassphrase});
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    const QString fingerprint = ssh.hostKeyFingerprint();
    struct Case {
        const char *name;
        std::function<void(TFtpSettings &)> arrange;
        QString logged;
    };
    const Case cases[] = {
        {"unknown key", [](TFtpSettings &) {},
         u"is not known. The server offers the ED25519 key "_s + fingerprint},
        {"pinned key differs",
         [](TFtpSettings &s) { s.FtpPar.HostKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s; },
         u"offers no host key with the fingerprint of the task"_s},
        {"wrong passphrase",
         [&](TFtpSettings &s) {
             s.FtpPar.HostKey = fingerprint;
             s.FtpPar.KeyPassphrase = "not-the-passphrase";
         },
         u"was refused"_s},
        {"wrong password",
         [&](TFtpSettings &s) {
             s.FtpPar.HostKey = fingerprint;
             s.FtpPar.SshAuth = TSshAuth::Password;
             s.FtpPar.Password = "Wrong-Password-5";
         },
         u"was refused"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_sshHome.knownHostsPath());
        TFtpSettings server = sftpServer(ssh, Login::KeyWithPassphrase);
        c.arrange(server);
        publishTo(server);
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(c.logged)) << describe(r, logText());
        EXPECT_FALSE(QFileInfo::exists(ssh.dataDir() + u"/pub"_s)) << "nothing was sent";
        if (!server.FtpPar.Password.isEmpty())
            expectNowhere(r, server.FtpPar.Password);
        expectNowhere(r, server.FtpPar.KeyPassphrase);
    }

    // The key known_hosts remembers is no longer the server's.
    trustInKnownHosts(ssh);
    ASSERT_TRUE(ssh.restartWithNewHostKey()) << ssh.errorString().toStdString();
    publishTo(sftpServer(ssh, Login::KeyWithPassphrase));
    task.FtpServers[0].FtpPar.KeyPassphrase = kPassphrase;
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(logText().contains(u"The host key of "_s + ssh.host())) << describe(r, logText());
    EXPECT_TRUE(logText().contains(u"has changed: another server may be listening in between"_s))
        << describe(r, logText());
    EXPECT_FALSE(QFileInfo::exists(ssh.dataDir() + u"/pub"_s));
}

// A connection cut in the middle of the setup is made again and the upload
// goes on from what the server holds: the release arrives whole and the
// bytes sent are about the release's, not the setup twice. A server that
// is gone for good after the cut keeps its previous release and gets no
// part of the new setup under its final name.
TEST_F(SftpPublish, ACutConnectionResumesOrFailsCleanly)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    const QString folder = ssh.dataDir() + u"/pub/new"_s;
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "server gone after the cut" : "connection cut once");
        // The first connection only learns the pinned host key; the
        // second carries the upload.
        FaultProxy proxy({.targetPort = ssh.port(), .cut = ProxyCut::Data, .afterDataBytes = 2 * kOneMiB,
                          .cutUpload = 2, .vanishAfterCut = vanish, .stream = true});
        RELAYON_REQUIRE_PROXY(proxy);
        WriteFileOrFail(folder + u"/MyAppSetup-4.6.0000.exe"_s, "the previous setup");
        WriteFileOrFail(folder + u"/myapp.ver"_s, "4.6.0.0\r\n");
        shareWithLogin(ssh);
        TFtpSettings server = sftpServer(ssh, Login::Key, u"pub/new"_s, proxy.port());
        server.FtpPar.HostKey = ssh.hostKeyFingerprint();
        publishTo(server);

        const ProcessResult r = run();
        expectHonestRun(r, folder, true);
        if (!vanish) {
            ASSERT_EQ(r.exitCode, 0) << describe(r, logText()) << proxy.log().toStdString();
            expectReleaseComplete(folder, true);
            // What was in flight when the cut came (a window of up to
            // 2 MiB of writes) is sent again, not the setup twice.
            EXPECT_LT(proxy.uploadedBytes(), qint64(setupBytes().size() * 1.5))
                << "the upload went on where it was cut\n" << proxy.log().toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
            EXPECT_EQ(ReadFile(folder + u"/MyAppSetup-4.6.0000.exe"_s), "the previous setup");
            EXPECT_EQ(ReadFile(folder + u"/myapp.ver"_s), "4.6.0.0\r\n");
            EXPECT_FALSE(QFileInfo::exists(folder + u'/' + releaseName));
        }
        QDir(ssh.dataDir() + u"/pub"_s).removeRecursively();
    }
}

// A key whose passphrase the task does not keep: an unattended run on a
// terminal asks for it without echo and goes on; without a terminal the
// server fails at once instead of waiting.
TEST_F(SftpPublish, AKeyPassphraseIsAskedOnTheTerminalWithoutEcho)
{
    SshTestServer ssh({.clientKeyPassphrase = kPassphrase});
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    TFtpSettings server = sftpServer(ssh, Login::KeyWithPassphrase);
    server.FtpPar.KeyPassphrase.clear();
    server.FtpPar.HostKey = ssh.hostKeyFingerprint();
    publishTo(server);

    const ProcessResult refused = run();
    EXPECT_EQ(refused.exitCode, 2) << describe(refused, logText());
    EXPECT_TRUE(logText().contains(u"No password was given"_s)) << describe(refused, logText());

    // script(1) gives the run a terminal; the passphrase is typed only once
    // the prompt is there, when the terminal's echo is off.
    saveTask();
    QProcess p;
    p.setProcessEnvironment(relayon.environment());
    p.start(u"script"_s, {u"-q"_s, u"-e"_s, u"-c"_s,
                          u"'%1' -force -continue '%2'"_s.arg(QStringLiteral(RELAYON_BINARY), taskFile()),
                          u"/dev/null"_s});
    ASSERT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
    QByteArray out;
    QDeadlineTimer prompt(30000);
    while (!out.contains("requires a passphrase!") && !prompt.hasExpired() && p.waitForReadyRead(1000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("requires a passphrase!")) << out.toStdString();
    QThread::msleep(200); // the prompt is written just before the echo goes off
    p.write(kPassphrase + "\n");
    ASSERT_TRUE(p.waitForFinished(60000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << describe({}, logText());
    EXPECT_FALSE(out.contains(kPassphrase)) << "echoed: " << out.toStdString();
    expectReleaseComplete(ssh.dataDir() + u"/pub/new"_s, true);
}
