// What a simulation finds out about a server: the abilities of real servers
// that differ in them, TLS session resumption on data connections, and the
// write probe of the login folder, which never leaves its file behind.

#include "ftp/ExtFtp.h"
#include "ftp/FtpRemoteTarget.h"
#include "remote/ServerAbilities.h"
#include "sftp/SftpRemoteTarget.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/ScriptedFtpsServer.h"
#include "testsupport/SshTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

const QString kProbeName = u".relayon-write-probe-test.part"_s;

// Connects to the server as the program does and looks at it.
TServerAbilities probeFtp(TFtpParams par, bool probeWrite)
{
    TRemoteTargetHooks hooks = QuietTargetHooks();
    hooks.certificates.rootCertFile = TestPki::shared().caCert();
    TFtpRemoteTarget target(par, hooks);
    TServerAbilities abilities;
    abilities.server = FtpServerUrl(par, false);
    EXPECT_TRUE(target.prepare().ok());
    TAbilityProbe probe;
    probe.readConnection = [&target](TServerAbilities &a) { target.readAbilities(a); };
    if (probeWrite)
        probe.probeName = kProbeName;
    ProbeAbilities(target, probe, abilities);
    return abilities;
}

TFtpParams paramsFor(const FtpTestServer &server)
{
    TFtpParams par = ClientParamsFor(server);
    par.Password = server.password().toUtf8();
    par.SecureMode = server.options().tls == FtpServerTls::None ? 0 : 2;
    return par;
}

// The folder the login starts in, on the disk.
QString loginFolder(const FtpTestServer &server)
{
    return QFileInfo(server.rootDir()).path();
}

QStringList probeFiles(const QString &folder)
{
    return QDir(folder).entryList({u".relayon-write-probe*"_s}, QDir::Files | QDir::Hidden);
}

struct AbilityCase {
    const char *name;
    FtpServerOptions options;
    QStringList lines; // expected among AbilityLines()
};

class ServerAbilities : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }
};

} // namespace

// The two servers differ in MLSD, MFMT and the digest commands, and the
// anonymous root of vsftpd takes no file while pyftpdlib's login folder
// does; vsftpd insists that data connections resume the TLS session.
TEST_F(ServerAbilities, RealServersReportWhatTheyOffer)
{
    const AbilityCase cases[] = {
        {"pyftpdlib",
         {.kind = FtpServerKind::PyFtpd, .digestCommands = {u"HASH"_s, u"XMD5"_s}},
         {u"Protocol: FTP"_s, u"TLS: no"_s, u"TLS session resumed on data connections: not applicable"_s,
          u"MLSD: yes"_s, u"MFMT: yes"_s, u"MDTM: yes"_s, u"SIZE: yes"_s, u"REST STREAM: yes"_s,
          u"Login folder writable: yes"_s}},
        {"vsftpd",
         {.kind = FtpServerKind::Vsftpd},
         {u"Protocol: FTP"_s, u"MLSD: no"_s, u"MFMT: no"_s, u"MDTM: yes"_s, u"SIZE: yes"_s, u"REST STREAM: yes"_s,
          u"Hash commands: none"_s}},
        {"vsftpd with TLS",
         {.kind = FtpServerKind::Vsftpd, .tls = FtpServerTls::Explicit},
         {u"Protocol: FTPS"_s, u"TLS: yes"_s, u"TLS session resumed on data connections: yes"_s}},
    };
    for (const AbilityCase &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server(c.options);
        RELAYON_REQUIRE_FTP_SERVER(server);
        const TServerAbilities abilities = probeFtp(paramsFor(server), true);
        ASSERT_TRUE(abilities.reached) << abilities.failure.toStdString();
        const QStringList lines = AbilityLines(abilities);
        for (const QString &expected : c.lines)
            EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << lines.join(u'\n').toStdString();
        EXPECT_TRUE(abilities.loginFolderWritable.has_value());
        EXPECT_TRUE(abilities.probeLeftover.isEmpty()) << abilities.failure.toStdString();
        EXPECT_EQ(probeFiles(loginFolder(server)), QStringList()) << server.log().toStdString();
        if (c.options.kind == FtpServerKind::PyFtpd)
            EXPECT_EQ(abilities.hashCommands, (QStringList{u"HASH SHA-256"_s, u"HASH SHA-1"_s, u"HASH MD5"_s,
                                                           u"HASH CRC32"_s, u"XMD5"_s}));
        else
            EXPECT_EQ(abilities.loginFolderWritable, false);
    }
}

TEST_F(ServerAbilities, WithoutTheProbeWritingIsNotChecked)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const TServerAbilities abilities = probeFtp(paramsFor(server), false);
    ASSERT_TRUE(abilities.reached);
    EXPECT_FALSE(abilities.loginFolderWritable.has_value());
    EXPECT_TRUE(AbilityLines(abilities).contains(u"Login folder writable: not checked"_s));
}

// A server without a session cache makes every data connection a full
// handshake; the one that keeps sessions lets it resume.
TEST_F(ServerAbilities, DataConnectionsTellWhetherTheTlsSessionWasResumed)
{
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "session cache" : "no session cache");
        ScriptedFtpsServer server({.resumeSessions = resume});
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        TFtpParams par;
        par.Host = server.host();
        par.Port = server.port();
        par.Username = u"ann"_s;
        par.Password = "pw";
        par.SecureMode = 2;
        par.ConnTimeout = 5000;
        const TServerAbilities abilities = probeFtp(par, false);
        ASSERT_TRUE(abilities.reached) << abilities.failure.toStdString();
        EXPECT_TRUE(abilities.tls);
        EXPECT_EQ(abilities.tlsSessionResumed, std::optional<bool>(resume)) << server.record().join(u'\n').toStdString();
    }
}

// The server refuses to delete: the file stays, and the report says so.
TEST_F(ServerAbilities, AProbeFileThatCannotBeDeletedIsReported)
{
    FtpTestServer server({.faults = {.failReplies = {u"DELE:550:10"_s}}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    const TServerAbilities abilities = probeFtp(paramsFor(server), true);
    ASSERT_TRUE(abilities.reached);
    EXPECT_EQ(abilities.loginFolderWritable, true);
    EXPECT_EQ(abilities.probeLeftover, kProbeName);
    EXPECT_EQ(probeFiles(loginFolder(server)), QStringList{kProbeName});
    EXPECT_TRUE(AbilityLines(abilities).filter(kProbeName).filter(u"could not be deleted"_s).size() == 1)
        << AbilityLines(abilities).join(u'\n').toStdString();
}

TEST_F(ServerAbilities, AServerThatCannotBeReachedSaysSo)
{
    TFtpParams par;
    par.Host = u"127.0.0.1"_s;
    par.Port = 1; // nothing listens there
    par.Password = "pw";
    par.ConnTimeout = 2000;
    const TServerAbilities abilities = probeFtp(par, true);
    EXPECT_FALSE(abilities.reached);
    EXPECT_FALSE(abilities.failure.isEmpty());
    const QStringList lines = AbilityLines(abilities);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(u"Server ftp://127.0.0.1:1: could not be reached ("_s)) << lines.first().toStdString();
}

// SFTP has none of FTP's commands; the probe still tells whether the login
// folder takes a file, and leaves none.
TEST_F(ServerAbilities, SftpReportsTheWriteProbeAndNothingElse)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    TFtpParams par;
    par.Protocol = TServerProtocol::Sftp;
    par.Host = ssh.host();
    par.Port = ssh.port();
    par.Username = ssh.user();
    par.SshAuth = TSshAuth::KeyFile;
    par.KeyFile = ssh.clientKeyPath();
    par.HostKey = ssh.hostKeyFingerprint();
    par.Directory = ssh.dataDir();
    par.ConnTimeout = 10000;
    TSftpRemoteTarget target(par, TRemoteTargetHooks{});
    // The folder of an earlier target is not where the probe goes.
    ASSERT_TRUE(target.connect().ok());
    ASSERT_TRUE(target.changeDir(ssh.dataDir()).ok());
    TServerAbilities abilities;
    abilities.server = FtpServerUrl(par, false);
    abilities.protocol = u"SFTP"_s;
    TAbilityProbe probe;
    probe.enterLoginFolder = [&target] { (void)target.changeDir(QString()); };
    probe.probeName = kProbeName;
    ProbeAbilities(target, probe, abilities);
    ASSERT_TRUE(abilities.reached) << abilities.failure.toStdString();
    ASSERT_TRUE(abilities.loginFolderWritable.has_value());
    EXPECT_TRUE(abilities.probeLeftover.isEmpty());
    const passwd *account = getpwnam(ssh.user().toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(probeFiles(QString::fromLocal8Bit(account->pw_dir)), QStringList());
    const QStringList lines = AbilityLines(abilities);
    EXPECT_TRUE(lines.contains(u"Protocol: SFTP"_s));
    EXPECT_TRUE(lines.contains(u"TLS, MLSD, MFMT, MDTM, SIZE, REST STREAM, hash commands: not applicable"_s));
    EXPECT_EQ(lines.filter(u"MLSD: "_s), QStringList());
}
