// The SSH server fixtures of every kind, checked with OpenSSH's own clients:
// what they serve, what they refuse, and the host key verdicts ssh gives.

#include "testsupport/DropbearTestServer.h"
#include "testsupport/ProftpdSftpTestServer.h"
#include "testsupport/RcloneSftpTestServer.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::test;

namespace {

const QByteArray kContent = "release bytes\n";
const QDateTime kLocalTime(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::UTC);

using Server = std::unique_ptr<SshServer>;

Server Sshd(SshServerOptions options = {})
{
    return std::make_unique<SshTestServer>(std::move(options));
}

Server Dropbear(DropbearServerOptions options = {})
{
    return std::make_unique<DropbearTestServer>(options);
}

Server Proftpd(ProftpdSftpServerOptions options = {})
{
    return std::make_unique<ProftpdSftpTestServer>(options);
}

Server Rclone(RcloneSftpServerOptions options = {})
{
    return std::make_unique<RcloneSftpTestServer>(options);
}

// One row of a table of servers.
struct Kind {
    const char *name;
    std::function<Server()> make;
    SshKeyType hostKeyType = SshKeyType::Ed25519;
};

mode_t Mode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// False, with a failure in CI or a note elsewhere, when a row's server
// cannot run here.
bool Started(const SshServer &server)
{
    if (server.isRunning())
        return true;
    if (server.isUnavailable() && !FtpTestServer::mustStart())
        std::cout << "[ SKIPPED  ] " << server.errorString().toStdString() << '\n';
    else
        ADD_FAILURE() << server.errorString().toStdString();
    return false;
}

// `sftp -b -` with the server's client key, strict about its host key.
SshClientResult Sftp(const SshEndpoint &server, const QByteArray &batch, const QStringList &options = {},
                     const QString &knownHosts = {})
{
    QStringList args = {u"-F"_s, u"/dev/null"_s, u"-v"_s, u"-P"_s, QString::number(server.port),
                        u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"GlobalKnownHostsFile=/dev/null"_s,
                        u"-o"_s, u"ConnectTimeout=20"_s, u"-o"_s, u"PreferredAuthentications=publickey"_s,
                        u"-o"_s, u"IdentitiesOnly=yes"_s, u"-i"_s, server.clientKeyPath};
    if (!knownHosts.isEmpty())
        args << u"-o"_s << u"UserKnownHostsFile="_s + knownHosts;
    args << options << u"-b"_s << u"-"_s << server.user + u'@' + server.host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"SSH_AUTH_SOCK"_s);
    return RunSshClient(u"sftp"_s, args, env, batch);
}

class SshServerKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile f(localFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kContent) == kContent.size());
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(kLocalTime, QFileDevice::FileModificationTime));
    }

    QString localFile() const { return m_dir.filePath(u"local.bin"_s); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // A known_hosts file holding `lines`.
    QString knownHosts(const QStringList &lines) const
    {
        const QString path = m_dir.filePath(u"known_hosts_%1"_s.arg(++m_files));
        QFile f(path);
        const QByteArray text = lines.join(u'\n').toUtf8() + '\n';
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() ? path : QString();
    }

    QTemporaryDir m_dir;
    mutable int m_files = 0;
};

} // namespace

TEST_F(SshServerKindsTest, EveryKindTakesPutRenameListAndSetstat)
{
    const Kind kinds[] = {
        {"sshd", [] { return Sshd(); }},
        {"sshd chacha20-poly1305 only", [] { return Sshd({.algorithms = SshAlgorithms::ChachaOnly}); }},
        {"sshd RSA host key only", [] { return Sshd({.hostKeyType = SshKeyType::Rsa}); }},
        {"sshd, RSA user key", [] { return Sshd({.clientKeyType = SshKeyType::Rsa}); }},
        {"sshd with a host certificate", [] { return Sshd({.hostCertificate = true}); }},
        {"dropbear", [] { return Dropbear(); }},
        {"dropbear, RSA host and user keys",
         [] { return Dropbear({.hostKeyType = SshKeyType::Rsa, .clientKeyType = SshKeyType::Rsa}); }},
        {"dropbear, ECDSA host key", [] { return Dropbear({.hostKeyType = SshKeyType::Ecdsa}); }},
        {"ProFTPD mod_sftp", [] { return Proftpd(); }},
        {"ProFTPD mod_sftp, RSA host and user keys",
         [] { return Proftpd({.hostKeyType = SshKeyType::Rsa, .clientKeyType = SshKeyType::Rsa}); }},
        {"ProFTPD mod_sftp, ECDSA host key", [] { return Proftpd({.hostKeyType = SshKeyType::Ecdsa}); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Server made = kind.make();
        const SshServer &server = *made;
        if (!Started(server))
            continue;
        const QString dir = server.dataDir();
        const QByteArray batch = u"put %1 %2/new.tmp\nrename %2/new.tmp %2/new.bin\nchmod 640 %2/new.bin\n"
                                 "put -p %1 %2/timed.bin\nls -l %2\n"_s.arg(localFile(), dir).toUtf8();
        const SshClientResult r = Sftp(server.endpoint(), batch, {}, server.knownHostsPath());
        ASSERT_TRUE(r.ok) << r.output.toStdString() << server.log().toStdString();

        QFile uploaded(dir + u"/new.bin"_s);
        ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
        EXPECT_EQ(uploaded.readAll(), kContent);
        EXPECT_FALSE(QFileInfo::exists(dir + u"/new.tmp"_s));
        EXPECT_EQ(Mode(uploaded.fileName()), 0640);
        EXPECT_EQ(QFileInfo(dir + u"/timed.bin"_s).lastModified().toUTC(), kLocalTime);
        EXPECT_TRUE(r.output.contains(u"timed.bin"_s));
        // The accessors name the key the client met.
        EXPECT_TRUE(r.output.contains(server.hostKeyFingerprint())) << r.output.toStdString();
        const SshEndpoint endpoint = server.endpoint();
        EXPECT_EQ(server.knownHosts().plain, endpoint.knownHostsLine);
        EXPECT_TRUE(endpoint.knownHostsLine.startsWith(u"[127.0.0.1]:%1 %2 AAAA"_s.arg(endpoint.port)
                                                           .arg(server.hostKeyType())))
            << endpoint.knownHostsLine.toStdString();
    }
}

TEST_F(SshServerKindsTest, DeniedRequestsAreRefusedAndTheRestWorks)
{
    struct Row {
        const char *batch; // %1 the local file, %2 the data folder
        bool deniedOk;     // sftp's verdict where setstat and posix-rename are denied
        bool defaultOk;    // and on the default server
        const char *deniedOutput;
    };
    const Row rows[] = {
        {"put %1 %2/a", true, true, ""},
        {"chmod 600 %2/a", false, true, "remote setstat \"%2/a\": Permission denied"},
        // Without posix-rename sftp falls back to the plain rename, which
        // takes a new name but never replaces one.
        {"rename %2/a %2/b", true, true, ""},
        {"put %1 %2/c\nrename %2/b %2/c", false, true, "remote rename \"%2/b\" to \"%2/c\": Failure"},
        // sftp warns about times it could not set, but goes on and succeeds.
        {"put -p %1 %2/p", true, true, "remote fsetstat: Permission denied"},
    };
    const SshTestServer denied({.deniedSftpRequests = {u"setstat"_s, u"fsetstat"_s, u"posix-rename"_s}});
    const SshTestServer plain;
    if (!Started(denied) || !Started(plain))
        return;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.batch);
        for (const SshTestServer *server : {&denied, &plain}) {
            const bool isDenied = server == &denied;
            SCOPED_TRACE(isDenied ? "denied" : "default");
            const auto fill = [&](const char *text) {
                return QString::fromUtf8(text).replace(u"%1"_s, localFile()).replace(u"%2"_s, server->dataDir());
            };
            const SshClientResult r = Sftp(server->endpoint(), fill(row.batch).toUtf8() + '\n', {},
                                           server->knownHostsPath());
            EXPECT_EQ(r.ok, isDenied ? row.deniedOk : row.defaultOk) << r.output.toStdString();
            if (isDenied) {
                EXPECT_TRUE(r.output.contains(fill(row.deniedOutput))) << r.output.toStdString();
            }
        }
    }
    // The refused requests changed nothing.
    EXPECT_EQ(Mode(denied.dataDir() + u"/b"_s), 0644);
    EXPECT_NE(QFileInfo(denied.dataDir() + u"/p"_s).lastModified().toUTC(), kLocalTime);
    EXPECT_EQ(QFileInfo(plain.dataDir() + u"/p"_s).lastModified().toUTC(), kLocalTime);
    EXPECT_FALSE(QFileInfo::exists(plain.dataDir() + u"/b"_s));

    // sftp-server ignores a name it does not know: the fixture does not.
    const SshTestServer unknown({.deniedSftpRequests = {u"posix-rename@openssh.com"_s}});
    EXPECT_FALSE(unknown.isRunning());
    EXPECT_FALSE(unknown.isUnavailable());
    EXPECT_TRUE(unknown.errorString().contains(u"no request \"posix-rename@openssh.com\""_s))
        << unknown.errorString().toStdString();
}

TEST_F(SshServerKindsTest, AlgorithmRestrictionsAreReal)
{
    struct Row {
        const char *name;
        std::function<Server()> make;
        QStringList clientOptions;
        bool accepted;
        const char *output;
    };
    const auto chacha = [] { return Sshd({.algorithms = SshAlgorithms::ChachaOnly}); };
    const auto rsaHost = [] { return Sshd({.hostKeyType = SshKeyType::Rsa}); };
    const auto rsaUser = [] { return Sshd({.clientKeyType = SshKeyType::Rsa}); };
    const auto opt = [](const QString &option) { return QStringList{u"-o"_s, option}; };
    const Row rows[] = {
        {"chacha-only, AES-CTR client", chacha, {u"-c"_s, u"aes128-ctr"_s}, false, "no matching cipher found"},
        {"chacha-only, default client", chacha, {}, true, "cipher: chacha20-poly1305@openssh.com"},
        {"chacha-only, NIST key exchange", chacha, opt(u"KexAlgorithms=ecdh-sha2-nistp256"_s), false,
         "no matching key exchange method found"},
        {"chacha-only, CBC-era MAC", chacha, opt(u"MACs=hmac-sha1"_s) + QStringList{u"-c"_s, u"aes128-ctr"_s},
         false, "no matching"},
        {"default, AES-CTR client", [] { return Sshd(); }, {u"-c"_s, u"aes128-ctr"_s}, true, "cipher: aes128-ctr"},
        {"RSA host key, Ed25519-only client", rsaHost, opt(u"HostKeyAlgorithms=ssh-ed25519"_s), false,
         "no matching host key type found"},
        {"RSA host key, SHA-1 signatures only", rsaHost, opt(u"HostKeyAlgorithms=ssh-rsa"_s), false,
         "no matching host key type found"},
        {"RSA host key, default client", rsaHost, {}, true, "host key algorithm: rsa-sha2-512"},
        {"RSA user key, default client", rsaUser, {}, true, "using \"publickey\""},
        // Debian 12's sshd takes RSA keys with SHA-2 signatures only.
        {"RSA user key, SHA-1 signatures only", rsaUser, opt(u"PubkeyAcceptedAlgorithms=ssh-rsa"_s), false,
         "Permission denied (publickey"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Server made = row.make();
        const SshServer &server = *made;
        if (!Started(server))
            continue;
        const SshClientResult r = Sftp(server.endpoint(), "pwd\n", row.clientOptions, server.knownHostsPath());
        EXPECT_EQ(r.ok, row.accepted) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(row.output))) << r.output.toStdString();
    }
}

TEST_F(SshServerKindsTest, KnownHostsFormsGetSshsOwnVerdicts)
{
    struct Row {
        const char *form;
        std::function<QStringList(const SshKnownHosts &, const QString &wrong)> lines;
        bool accepted;
        const char *output;
    };
    const Row rows[] = {
        {"plain", [](const SshKnownHosts &k, const QString &) { return QStringList{k.plain}; }, true, ""},
        {"hashed", [](const SshKnownHosts &k, const QString &) { return QStringList{k.hashed}; }, true, ""},
        {"@revoked beside plain", [](const SshKnownHosts &k, const QString &) { return QStringList{k.revoked, k.plain}; },
         false, "REVOKED HOST KEY DETECTED"},
        {"@cert-authority", [](const SshKnownHosts &k, const QString &) { return QStringList{k.certAuthority}; },
         true, ""},
        {"another key", [](const SshKnownHosts &, const QString &wrong) { return QStringList{wrong}; }, false,
         "REMOTE HOST IDENTIFICATION HAS CHANGED"},
        // ssh looks a server on another port than 22 up under the bare name
        // too, so this line vouches for every port of the host.
        {"bare host without port", [](const SshKnownHosts &k, const QString &) { return QStringList{k.withoutPort}; },
         true, "Host '127.0.0.1' is known and matches"},
        {"the host on another port",
         [](const SshKnownHosts &k, const QString &) {
             return QStringList{u"[127.0.0.1]:1 "_s + k.withoutPort.section(u' ', 1)};
         },
         false, "host key is known for [127.0.0.1]:"},
    };
    const Kind kinds[] = {
        {"sshd", [] { return Sshd({.hostCertificate = true}); }, SshKeyType::Ed25519},
        {"sshd, RSA host key", [] { return Sshd({.hostKeyType = SshKeyType::Rsa, .hostCertificate = true}); },
         SshKeyType::Rsa},
        {"dropbear", [] { return Dropbear(); }, SshKeyType::Ed25519},
        {"ProFTPD mod_sftp", [] { return Proftpd(); }, SshKeyType::Ed25519},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Server made = kind.make();
        const SshServer &server = *made;
        if (!Started(server))
            continue;
        const SshKnownHosts known = server.knownHosts();
        ASSERT_TRUE(known.hashed.startsWith(u"|1|"_s)) << known.hashed.toStdString();
        ASSERT_TRUE(ssh::MakeKey(file(u"other_key"_s), kind.hostKeyType).ok);
        const QString wrong = u"[127.0.0.1]:%1 "_s.arg(server.endpoint().port)
                              + ssh::PublicKeyLine(file(u"other_key.pub"_s));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.form);
            if (QByteArray(row.form).startsWith("@cert") && known.certAuthority.isEmpty())
                continue; // only sshd shows a certificate
            const SshClientResult r = Sftp(server.endpoint(), "pwd\n", {}, knownHosts(row.lines(known, wrong)));
            EXPECT_EQ(r.ok, row.accepted) << r.output.toStdString();
            EXPECT_TRUE(r.output.contains(QString::fromUtf8(row.output))) << r.output.toStdString();
        }
    }
}

TEST_F(SshServerKindsTest, UserCertificateLogsInOnlyWithTheCertificate)
{
    const SshTestServer sshd;
    RELAYON_REQUIRE_SSH_SERVER(sshd);
    EXPECT_TRUE(sshd.userCaKey().startsWith(u"ssh-ed25519 AAAA"_s));
    SshEndpoint certLogin = sshd.endpoint();
    certLogin.clientKeyPath = sshd.userCertificateKeyPath();
    const QStringList withCertificate = {u"-o"_s, u"CertificateFile="_s + sshd.userCertificatePath()};
    const SshClientResult with = Sftp(certLogin, "pwd\n", withCertificate, sshd.knownHostsPath());
    EXPECT_TRUE(with.ok) << with.output.toStdString() << sshd.log().toStdString();
    EXPECT_TRUE(sshd.log().contains(u"Accepted certificate ID \"relayon-test-user\""_s)) << sshd.log().toStdString();
    // ssh picks up "<key>-cert.pub" by itself, so the certificate is moved away.
    ASSERT_TRUE(QFile::rename(sshd.userCertificatePath(), file(u"moved-cert.pub"_s)));
    const SshClientResult without = Sftp(certLogin, "pwd\n", {}, sshd.knownHostsPath());
    EXPECT_FALSE(without.ok) << without.output.toStdString();
}

TEST_F(SshServerKindsTest, ProxyJumpThroughTheConfigAlias)
{
    const Kind kinds[] = {
        {"sshd behind sshd", [] { return Sshd(); }},
        {"dropbear behind sshd", [] { return Dropbear(); }},
        {"ProFTPD mod_sftp behind sshd", [] { return Proftpd(); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        SshTestServer jump;
        const Server made = kind.make();
        const SshServer &target = *made;
        SshClientHome home;
        RELAYON_REQUIRE_SSH_SERVER(jump);
        RELAYON_REQUIRE_SSH_CLIENT_HOME(home);
        if (!Started(target))
            continue;
        ASSERT_TRUE(home.addServer(u"jump"_s, jump.endpoint()));
        ASSERT_TRUE(home.addServer(u"target"_s, target.endpoint(), u"jump"_s)) << home.errorString().toStdString();

        const QString batch = u"put %1 %2/jumped.bin\n"_s.arg(localFile(), target.dataDir());
        const SshClientResult r = RunSshClient(u"sftp"_s, {u"-b"_s, u"-"_s, u"target"_s}, home.environment(),
                                               batch.toUtf8());
        ASSERT_TRUE(r.ok) << r.output.toStdString() << jump.log().toStdString() << target.log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(target.dataDir() + u"/jumped.bin"_s));
        EXPECT_TRUE(jump.log().contains(u"Accepted publickey for "_s + jump.user())) << jump.log().toStdString();

        // Without the jump host the alias leads nowhere: the way went through it.
        jump.stop();
        const SshClientResult cut = RunSshClient(u"sftp"_s, {u"-b"_s, u"-"_s, u"target"_s}, home.environment(),
                                                 "pwd\n");
        EXPECT_FALSE(cut.ok) << cut.output.toStdString();
    }
}

TEST_F(SshServerKindsTest, PasswordLoginTakesOnlyTheFixturesPassword)
{
    const Kind kinds[] = {
        {"dropbear", [] { return Dropbear(); }},
        {"ProFTPD mod_sftp", [] { return Proftpd(); }},
        {"rclone serve sftp", [] { return Rclone(); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Server made = kind.make();
        const SshServer &server = *made;
        if (!Started(server))
            continue;
        for (const auto &[password, accepted] : {std::pair{server.password(), true}, {server.password() + "x", false}}) {
            SCOPED_TRACE(accepted);
            const QString askPass = file(u"askpass.sh"_s);
            ASSERT_TRUE(WriteAskPassScript(askPass, password));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"SSH_ASKPASS"_s, askPass);
            env.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
            const QStringList args = {
                u"-F"_s, u"/dev/null"_s, u"-P"_s, QString::number(server.port()), u"-o"_s, u"BatchMode=no"_s,
                u"-o"_s, u"UserKnownHostsFile="_s + server.knownHostsPath(), u"-o"_s, u"StrictHostKeyChecking=yes"_s,
                u"-o"_s, u"PubkeyAuthentication=no"_s, u"-o"_s, u"PreferredAuthentications=password"_s,
                u"-o"_s, u"NumberOfPasswordPrompts=1"_s, u"-b"_s, u"-"_s, server.user() + u"@127.0.0.1"_s};
            const QString name = accepted ? u"right.bin"_s : u"wrong.bin"_s;
            const QString batch = u"put %1 %2/%3\n"_s.arg(localFile(), server.dataDir(), name);
            const SshClientResult r = RunSshClient(u"sftp"_s, args, env, batch.toUtf8());
            EXPECT_EQ(r.ok, accepted) << r.output.toStdString() << server.log().toStdString();
            EXPECT_EQ(QFileInfo::exists(server.dataDir() + u'/' + name), accepted);
        }
    }
}

// rclone's server, with its cache off, takes whole files under temporary
// names and renames them, but refuses a put that goes on at an offset
// (reput), whatever the RSA or ECDSA keys.
TEST_F(SshServerKindsTest, RcloneTakesWholeFilesAndRefusesToResume)
{
    const Kind kinds[] = {
        {"rclone serve sftp", [] { return Rclone(); }},
        {"rclone serve sftp, RSA host and user keys",
         [] { return Rclone({.hostKeyType = SshKeyType::Rsa, .clientKeyType = SshKeyType::Rsa}); }},
        {"rclone serve sftp, ECDSA host key", [] { return Rclone({.hostKeyType = SshKeyType::Ecdsa}); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Server made = kind.make();
        const SshServer &server = *made;
        if (!Started(server))
            continue;
        const QString dir = server.dataDir();
        const QByteArray batch =
            u"put %1 %2/new.tmp\nrename %2/new.tmp %2/new.bin\nls -l %2\n"_s.arg(localFile(), dir).toUtf8();
        const SshClientResult r = Sftp(server.endpoint(), batch, {}, server.knownHostsPath());
        ASSERT_TRUE(r.ok) << r.output.toStdString() << server.log().toStdString();
        QFile uploaded(dir + u"/new.bin"_s);
        ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
        EXPECT_EQ(uploaded.readAll(), kContent);
        EXPECT_TRUE(r.output.contains(server.hostKeyFingerprint())) << r.output.toStdString();

        QFile part(dir + u"/part.bin"_s);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write(kContent.left(5)) == 5);
        part.close();
        const SshClientResult resumed =
            Sftp(server.endpoint(), u"reput %1 %2/part.bin\n"_s.arg(localFile(), dir).toUtf8(), {},
                 server.knownHostsPath());
        EXPECT_FALSE(resumed.ok) << resumed.output.toStdString();
        EXPECT_NE(ReadFile(dir + u"/part.bin"_s), kContent);
    }
}
