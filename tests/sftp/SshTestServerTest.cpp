// The SSH server fixture, checked with OpenSSH's own sftp client.

#include "testsupport/SshTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::test;

namespace {

const QByteArray kContent = "release bytes\n";

struct SftpLogin {
    QStringList options = {};        // ssh options beside the common ones
    QByteArray secret = {};          // password or key passphrase, given through SSH_ASKPASS
    QByteArray agentSocket = {};     // SSH_AUTH_SOCK; none when empty
    QString knownHosts = {};         // default: the server's own file
};

struct SftpResult {
    bool ok = false;
    QString output;
};

// Puts a small file into the data folder as "name" with `sftp -b`.
class SftpClient {
public:
    explicit SftpClient(const SshTestServer &server) : m_server(server) {}

    SftpResult put(const QString &name, const SftpLogin &login) const
    {
        const QString local = m_dir.filePath(u"local.bin"_s);
        const QString batch = m_dir.filePath(u"batch"_s);
        const QString command = u"put "_s + local + u' ' + m_server.dataDir() + u'/' + name + u'\n';
        if (!write(local, kContent) || !write(batch, command.toUtf8()))
            return {.output = u"cannot write the client's files"_s};

        const QString knownHosts = login.knownHosts.isEmpty() ? m_server.knownHostsPath() : login.knownHosts;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"SSH_AUTH_SOCK"_s);
        QStringList args = {u"-F"_s, u"/dev/null"_s, u"-v"_s, u"-P"_s, QString::number(m_server.port()),
                            u"-o"_s, u"StrictHostKeyChecking=yes"_s,
                            u"-o"_s, u"UserKnownHostsFile="_s + knownHosts,
                            u"-o"_s, u"GlobalKnownHostsFile=/dev/null"_s,
                            u"-o"_s, u"ConnectTimeout=20"_s};
        if (!login.secret.isEmpty()) {
            const QString askPass = m_dir.filePath(u"askpass.sh"_s);
            if (!WriteAskPassScript(askPass, login.secret))
                return {.output = u"cannot write "_s + askPass};
            env.insert(u"SSH_ASKPASS"_s, askPass);
            env.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
            // Before -b, which turns batch mode (no prompts at all) on; the first value wins.
            args << u"-o"_s << u"BatchMode=no"_s;
        }
        if (!login.agentSocket.isEmpty())
            env.insert(u"SSH_AUTH_SOCK"_s, QString::fromLocal8Bit(login.agentSocket));
        args << login.options << u"-b"_s << batch << m_server.user() + u'@' + m_server.host();

        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(u"sftp"_s, args);
        if (!p.waitForFinished(60000))
            p.kill();
        return {.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                .output = QString::fromUtf8(p.readAll())};
    }

private:
    static bool write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }

    const SshTestServer &m_server;
    QTemporaryDir m_dir;
};

QByteArray Uploaded(const SshTestServer &server, const QString &name)
{
    QFile f(server.dataDir() + u'/' + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList KeyOnly(const QString &key)
{
    return {u"-i"_s, key, u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s, u"PreferredAuthentications=publickey"_s};
}

} // namespace

TEST(SshTestServerTest, KeyLoginOfEveryKindPutsTheFileIntoTheDataFolder)
{
    struct Case {
        SshKeyType type;
        QByteArray passphrase;
    };
    const Case cases[] = {
        {SshKeyType::Ed25519, {}},
        {SshKeyType::Ed25519, "key pass 7"},
        {SshKeyType::Rsa, {}},
        {SshKeyType::Ecdsa, "key pass 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        SCOPED_TRACE(c.passphrase.toStdString());
        SshTestServer server({.clientKeyType = c.type, .clientKeyPassphrase = c.passphrase});
        RELAYON_REQUIRE_SSH_SERVER(server);
        EXPECT_TRUE(QDir::isAbsolutePath(server.dataDir()));

        const SftpResult r = SftpClient(server).put(u"key.bin"_s, {.options = KeyOnly(server.clientKeyPath()),
                                                                   .secret = c.passphrase});
        ASSERT_TRUE(r.ok) << r.output.toStdString() << server.log().toStdString();
        EXPECT_EQ(Uploaded(server, u"key.bin"_s), kContent);
        // The accessor shows the key the client met.
        EXPECT_TRUE(r.output.contains(u"Server host key: ssh-ed25519 "_s + server.hostKeyFingerprint()))
            << r.output.toStdString();
    }
}

TEST(SshTestServerTest, PasswordLoginTakesOnlyTheFixturesPassword)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    if (!server.hasPasswordLogin())
        GTEST_SKIP() << "password login needs root";

    const QStringList passwordOnly = {u"-o"_s, u"PubkeyAuthentication=no"_s, u"-o"_s,
                                      u"PreferredAuthentications=password"_s, u"-o"_s,
                                      u"NumberOfPasswordPrompts=1"_s};
    const SftpResult right = SftpClient(server).put(u"password.bin"_s, {.options = passwordOnly,
                                                                        .secret = server.password()});
    ASSERT_TRUE(right.ok) << right.output.toStdString() << server.log().toStdString();
    EXPECT_EQ(Uploaded(server, u"password.bin"_s), kContent);

    const SftpResult wrong = SftpClient(server).put(u"wrong.bin"_s, {.options = passwordOnly,
                                                                     .secret = server.password() + "x"});
    EXPECT_FALSE(wrong.ok) << wrong.output.toStdString();
    EXPECT_FALSE(QFile::exists(server.dataDir() + u"/wrong.bin"_s));
}

TEST(SshTestServerTest, AgentHoldingTheKeyLogsIn)
{
    SshTestServer server({.clientKeyPassphrase = "agent pass"});
    RELAYON_REQUIRE_SSH_SERVER(server);
    SshTestAgent agent(server.clientKeyPath(), server.options().clientKeyPassphrase);
    ASSERT_TRUE(agent.isRunning()) << agent.errorString().toStdString();

    const QStringList agentOnly = {u"-o"_s, u"PreferredAuthentications=publickey"_s, u"-o"_s,
                                   u"PasswordAuthentication=no"_s};
    const SftpResult withAgent = SftpClient(server).put(u"agent.bin"_s, {.options = agentOnly,
                                                                         .agentSocket = agent.socketPath()});
    ASSERT_TRUE(withAgent.ok) << withAgent.output.toStdString() << server.log().toStdString();
    EXPECT_EQ(Uploaded(server, u"agent.bin"_s), kContent);

    // The same client without the agent has no key to offer.
    const SftpResult without = SftpClient(server).put(u"none.bin"_s, {.options = agentOnly});
    EXPECT_FALSE(without.ok) << without.output.toStdString();
}

TEST(SshTestServerTest, ChangedHostKeyIsRefusedByAStrictClient)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    QTemporaryDir dir;
    const QString remembered = dir.filePath(u"known_hosts"_s);
    ASSERT_TRUE(QFile::copy(server.knownHostsPath(), remembered));
    const QString oldFingerprint = server.hostKeyFingerprint();
    const quint16 oldPort = server.port();

    ASSERT_TRUE(server.restartWithNewHostKey()) << server.errorString().toStdString();
    EXPECT_EQ(server.port(), oldPort);
    EXPECT_NE(server.hostKeyFingerprint(), oldFingerprint);

    const QStringList key = KeyOnly(server.clientKeyPath());
    const SftpResult stale = SftpClient(server).put(u"stale.bin"_s, {.options = key, .knownHosts = remembered});
    EXPECT_FALSE(stale.ok);
    EXPECT_TRUE(stale.output.contains(u"HOST IDENTIFICATION HAS CHANGED"_s)) << stale.output.toStdString();
    EXPECT_FALSE(QFile::exists(server.dataDir() + u"/stale.bin"_s));

    const SftpResult current = SftpClient(server).put(u"current.bin"_s, {.options = key});
    ASSERT_TRUE(current.ok) << current.output.toStdString() << server.log().toStdString();
    EXPECT_TRUE(server.knownHostsLine().startsWith(u"[127.0.0.1]:%1 ssh-ed25519 AAAA"_s.arg(server.port())))
        << server.knownHostsLine().toStdString();
}

TEST(SshTestServerTest, StopEndsSessionsStillOpen)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    // ssh itself rather than sftp, which notices a closed connection only
    // at its next command: ssh ends as soon as the connection does.
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = QStringList{u"-F"_s, u"/dev/null"_s, u"-p"_s, QString::number(server.port()),
                                         u"-o"_s, u"UserKnownHostsFile="_s + server.knownHostsPath(),
                                         u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"BatchMode=yes"_s}
                             + KeyOnly(server.clientKeyPath())
                             + QStringList{u"-s"_s, server.user() + u"@127.0.0.1"_s, u"sftp"_s};
    client.start(u"ssh"_s, args); // its input stays open, so the session waits
    ASSERT_TRUE(client.waitForStarted());
    QDeadlineTimer loggedIn(30000);
    while (!server.log().contains(u"Starting session: subsystem 'sftp'"_s) && !loggedIn.hasExpired())
        client.waitForFinished(100);
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAll().toStdString() << server.log().toStdString();

    server.stop();
    EXPECT_TRUE(client.waitForFinished(10000)) << "the session outlived the server";
    client.kill();
    client.waitForFinished();
}
