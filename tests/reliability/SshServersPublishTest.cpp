// The relayon program publishes a release over SFTP to every kind of SSH
// server the suite starts, through OpenSSH's own ssh: sshd with its
// defaults, hardened to chacha20-poly1305, with an RSA host key only, with
// setstat and posix-rename denied, with an RSA user key; dropbear; ProFTPD's
// mod_sftp; rclone's SFTP server, which refuses to resume. The user's ssh setup decides as it would for ssh itself: a
// Host alias through a jump host, and every known_hosts form with ssh's
// verdict.

#include "reliability/ReleaseTree.h"
#include "testsupport/DropbearTestServer.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/ProftpdSftpTestServer.h"
#include "testsupport/RcloneSftpTestServer.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class SshServersPublish : public ReleaseTree {
protected:
    // ssh takes the user's home from the passwd database: the run's ssh is
    // given the test's home, with its config and known_hosts.
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        RELAYON_REQUIRE_SSH_CLIENT_HOME(m_home);
        relayon.environment() = m_home.environment(relayon.environment());
    }

    // The task's server: `host` and `port` as the task names them (a Host
    // alias and 22 leave them to ssh_config), logging in with the server's
    // client key; otherwise ssh_config names the user and the key (the
    // agent login passes neither).
    static TFtpSettings sftpServer(const SshServer &ssh, const QString &host, quint16 port, bool keyFile = true)
    {
        TFtpSettings server;
        server.ID = 0;
        TFtpParams &p = server.FtpPar;
        p.Protocol = TServerProtocol::Sftp;
        p.Host = host;
        p.Port = port;
        p.Username = keyFile ? ssh.user() : QString();
        p.Directory = ssh.dataDir() + u"/pub/new"_s;
        p.ConnTimeout = 10000;
        p.SshAuth = keyFile ? TSshAuth::KeyFile : TSshAuth::Agent;
        p.KeyFile = keyFile ? ssh.clientKeyPath() : QString();
        return server;
    }

    void expectPublished(const SshServer &ssh, const ProcessResult &r)
    {
        EXPECT_EQ(r.exitCode, 0) << describe(r, logText()) << ssh.log().toStdString();
        expectReleaseComplete(ssh.dataDir() + u"/pub/new"_s, true);
        QDir(ssh.dataDir() + u"/pub"_s).removeRecursively();
    }

    SshClientHome m_home;
};

struct ServerKind {
    const char *name;
    std::function<std::unique_ptr<SshServer>()> start;
    bool setsTimes = true;
};

} // namespace

// Each server kind takes the whole release under a pinned host key; one
// that refuses to set times still holds it, and says so once.
TEST_F(SshServersPublish, EveryServerKindTakesTheRelease)
{
    const ServerKind kinds[] = {
        {"sshd", [] { return std::make_unique<SshTestServer>(); }},
        {"sshd chacha20-poly1305 only",
         [] { return std::make_unique<SshTestServer>(SshServerOptions{.algorithms = SshAlgorithms::ChachaOnly}); }},
        {"sshd with an RSA host key only",
         [] { return std::make_unique<SshTestServer>(SshServerOptions{.hostKeyType = SshKeyType::Rsa}); }},
        {"sshd and an RSA user key",
         [] { return std::make_unique<SshTestServer>(SshServerOptions{.clientKeyType = SshKeyType::Rsa}); }},
        {"sshd denying setstat and posix-rename",
         [] {
             return std::make_unique<SshTestServer>(
                 SshServerOptions{.deniedSftpRequests = {u"setstat"_s, u"fsetstat"_s, u"posix-rename"_s}});
         },
         false},
        {"dropbear", [] { return std::make_unique<DropbearTestServer>(); }},
        {"ProFTPD mod_sftp", [] { return std::make_unique<ProftpdSftpTestServer>(); }},
        {"rclone serve sftp", [] { return std::make_unique<RcloneSftpTestServer>(); }},
    };
    for (const ServerKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<SshServer> ssh = kind.start();
        RELAYON_REQUIRE_SSH_SERVER(*ssh);
        TFtpSettings server = sftpServer(*ssh, ssh->host(), ssh->port());
        server.FtpPar.HostKey = ssh->hostKeyFingerprint();
        publishTo(server);
        const ProcessResult r = run();
        EXPECT_EQ(logText().count(u"The server cannot set file times"_s), kind.setsTimes ? 0 : 1)
            << logText().toStdString();
        expectPublished(*ssh, r);
    }
}

// A connection cut in the middle of the setup to a server that writes files
// only from their start: going on where the cut came is refused, and the
// setup is sent again from the start, once; the release arrives whole.
TEST_F(SshServersPublish, AServerThatRefusesToResumeGetsTheFileAgainFromTheStart)
{
    RcloneSftpTestServer rclone;
    RELAYON_REQUIRE_SSH_SERVER(rclone);
    // The first connection only learns the pinned host key; the second
    // carries the upload, cut once the server has taken some of the setup.
    const qint64 cutAfter = setupBytes().size() * 3 / 4;
    FaultProxy proxy({.targetPort = rclone.port(), .cut = ProxyCut::Data, .afterDataBytes = cutAfter,
                      .cutUpload = 2, .stream = true});
    RELAYON_REQUIRE_PROXY(proxy);
    TFtpSettings server = sftpServer(rclone, rclone.host(), proxy.port());
    server.FtpPar.HostKey = rclone.hostKeyFingerprint();
    publishTo(server);
    const ProcessResult r = run();
    // Going on at the offset would fail the file; the bytes after the cut
    // are the whole setup again.
    EXPECT_GT(proxy.uploadedBytes(), setupBytes().size() + cutAfter / 2) << proxy.log().toStdString();
    expectPublished(rclone, r);
}

// A Host alias typed as the server's host reaches it as ssh would: its
// HostName, Port, User and IdentityFile from ~/.ssh/config (the task names
// no user), through a jump host, trusted by the user's known_hosts.
TEST_F(SshServersPublish, AHostAliasOfTheUsersSshConfigReachesTheServerThroughItsJumpHost)
{
    SshTestServer jump;
    RELAYON_REQUIRE_SSH_SERVER(jump);
    SshTestServer target;
    RELAYON_REQUIRE_SSH_SERVER(target);
    ASSERT_TRUE(m_home.addServer(u"jump"_s, jump.endpoint()));
    ASSERT_TRUE(m_home.addServer(u"release-host"_s, target.endpoint(), u"jump"_s));
    publishTo(sftpServer(target, u"release-host"_s, 22, false));
    expectPublished(target, run());

    jump.stop();
    publishTo(sftpServer(target, u"release-host"_s, 22, false));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_FALSE(QFileInfo::exists(target.dataDir() + u"/pub"_s)) << "nothing went past the jump host";
}

// known_hosts as ssh reads it: plain and hashed names, a certificate
// authority and a line without the port vouch for the server; a revoked
// key, another key or another port do not, and nothing is sent then.
TEST_F(SshServersPublish, TheUsersKnownHostsGiveSshsOwnVerdicts)
{
    SshTestServer ssh({.hostCertificate = true});
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    const SshKnownHosts forms = ssh.knownHosts();
    const QString otherKey = u"[127.0.0.1]:"_s + QString::number(ssh.port())
        + u" ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMw7ZfmGeQl7J2M1lTFD+F4cVUqU2o9TsqcB9bIyuW5q"_s;
    const struct {
        const char *name;
        QStringList lines;
        bool trusted;
    } cases[] = {
        {"plain", {forms.plain}, true},
        {"hashed", {forms.hashed}, true},
        {"certificate authority", {forms.certAuthority}, true},
        {"without the port", {forms.withoutPort}, true},
        {"revoked beside the plain line", {forms.revoked, forms.plain}, false},
        {"another key", {otherKey}, false},
        {"another port", {u"[127.0.0.1]:1 "_s + ssh.hostPublicKey()}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_home.knownHostsPath());
        for (const QString &line : c.lines)
            ASSERT_TRUE(m_home.addKnownHost(line));
        publishTo(sftpServer(ssh, ssh.host(), ssh.port()));
        const ProcessResult r = run();
        if (c.trusted) {
            expectPublished(ssh, r);
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"host key"_s)) << logText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(ssh.dataDir() + u"/pub"_s)) << "nothing was sent";
    }
}

// The clean-up comes after the release is whole; an earlier version the
// server will not delete (another user's file in a sticky folder) is an
// error of the run all the same, with the server's reason.
TEST_F(SshServersPublish, AnEarlierVersionTheServerKeepsIsAnErrorOfTheRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file the login may not delete needs another user's file";
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    const QString folder = ssh.dataDir() + u"/pub/new"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFileOrFail(folder + u"/MyAppSetup-4.6.0000.exe"_s, "the previous setup");
    ASSERT_EQ(::chmod(QFile::encodeName(ssh.dataDir() + u"/pub"_s).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    TFtpSettings server = sftpServer(ssh, ssh.host(), ssh.port());
    server.FtpPar.HostKey = ssh.hostKeyFingerprint();
    publishTo(server);

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(logText().contains(u"Cannot delete the previous version MyAppSetup-4.6.0000.exe: "_s))
        << logText().toStdString();
    expectReleaseComplete(folder, true);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/MyAppSetup-4.6.0000.exe"_s));
}

// A folder where the setup should go fails the setup with a reason that
// says so; the folder stays, no temporary file is left, and the files
// after it still arrive whole under their names, whatever the server.
TEST_F(SshServersPublish, AFolderInTheWayFailsThatFileAndTheRestArrive)
{
    const ServerKind kinds[] = {
        {"sshd", [] { return std::make_unique<SshTestServer>(); }},
        {"sshd denying posix-rename",
         [] { return std::make_unique<SshTestServer>(SshServerOptions{.deniedSftpRequests = {u"posix-rename"_s}}); }},
        {"ProFTPD mod_sftp", [] { return std::make_unique<ProftpdSftpTestServer>(); }},
    };
    for (const ServerKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<SshServer> ssh = kind.start();
        RELAYON_REQUIRE_SSH_SERVER(*ssh);
        const QString folder = ssh->dataDir() + u"/pub/new"_s;
        ASSERT_TRUE(QDir().mkpath(folder + u'/' + releaseName + u"/inside"_s));
        // Run as root, the server's sessions are another user's.
        for (const QString &level : QStringList{ssh->dataDir() + u"/pub"_s, folder})
            ASSERT_EQ(::chmod(QFile::encodeName(level).constData(), 0777), 0);
        TFtpSettings server = sftpServer(*ssh, ssh->host(), ssh->port());
        server.FtpPar.HostKey = ssh->hostKeyFingerprint();
        publishTo(server);

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"      ==> \""_s + releaseName + u"\" is a folder, not a file"_s))
            << logText().toStdString();
        EXPECT_TRUE(QFileInfo(folder + u'/' + releaseName + u"/inside"_s).isDir());
        QStringList arrived = FilesBelow(folder);
        EXPECT_EQ(arrived.filter(u".part"_s), QStringList()) << arrived.join(u' ').toStdString();
        EXPECT_TRUE(arrived.contains(u"myapp-readme.txt"_s)) << arrived.join(u' ').toStdString();
        expectCopiedFilesWhole(folder, true);
        QDir(ssh->dataDir() + u"/pub"_s).removeRecursively();
    }
}

// Task fields never become options of ssh: a task file whose host, user or
// key file begins with "-" (the way a crafted host once ran commands through
// another program's ssh) or holds a line break fails that server with a
// clear error, and no command runs.
TEST_F(SshServersPublish, TaskFieldsThatWouldBeOptionsOfSshAreRefused)
{
    const QString touched = root + u"/touched"_s;
    const struct {
        const char *name;
        std::function<void(TFtpParams &)> arrange;
    } cases[] = {
        {"host", [&](TFtpParams &p) { p.Host = u"-oProxyCommand=touch "_s + touched; }},
        {"user", [&](TFtpParams &p) { p.Username = u"-oProxyCommand=touch "_s + touched; }},
        {"key file", [&](TFtpParams &p) { p.KeyFile = u"-oProxyCommand=touch "_s + touched; }},
        {"line break in the host", [&](TFtpParams &p) { p.Host = u"127.0.0.1\nProxyCommand touch "_s + touched; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TFtpSettings server;
        server.ID = 0;
        server.FtpPar.Protocol = TServerProtocol::Sftp;
        server.FtpPar.Host = u"127.0.0.1"_s;
        server.FtpPar.Port = 2222;
        server.FtpPar.Username = u"release"_s;
        server.FtpPar.Directory = u"pub"_s;
        server.FtpPar.SshAuth = TSshAuth::KeyFile;
        server.FtpPar.KeyFile = root + u"/key"_s;
        c.arrange(server.FtpPar);
        publishTo(server);
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"Connection to SFTP server failed"_s)) << logText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(touched)) << "a command of the task ran";
    }
}
