// The transport against OpenSSH's sshd on loopback: the SFTP subsystem must
// answer an SSH_FXP_INIT over ssh's pipes for every kind of login, and
// every refusal must come back sorted, with the key where the key is the
// matter.

#include "sftp/KnownHostsFile.h"
#include "sftp/SshTransport.h"

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SshTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::sftp;
using namespace relayon::test;

namespace {

constexpr int kReplyTimeoutMs = 20000;

bool ReadExactly(int fd, char *data, size_t size)
{
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReplyTimeoutMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Sends SSH_FXP_INIT (version 3) and returns the version of the reply, or
// -1 when no SSH_FXP_VERSION came back.
int SftpVersion(TSshTransport &transport)
{
    const char init[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    if (::write(transport.channelWriteFd(), init, sizeof init) != ssize_t(sizeof init))
        return -1;
    unsigned char header[9];
    if (!ReadExactly(transport.channelReadFd(), reinterpret_cast<char *>(header), sizeof header) || header[4] != 2)
        return -1;
    return (header[5] << 24) | (header[6] << 16) | (header[7] << 8) | header[8];
}

QByteArray ReadProc(pid_t pid, const char *name)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SshTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // No configuration of the machine's user takes part.
        m_options.files.configFile = writeFile(u"ssh_config"_s, {});
        m_options.files.userKnownHosts = writeFile(u"known_hosts"_s, {});
        m_options.files.onlyUserKnownHosts = true;
        m_options.askPassProgram = QStringLiteral(RELAYON_BINARY);
    }

    QString writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
        return file.fileName();
    }

    TSshEndpoint endpointOf(const SshTestServer &server, bool withKey = true) const
    {
        TSshEndpoint endpoint;
        endpoint.host = server.host();
        endpoint.port = server.port();
        endpoint.user = server.user();
        if (withKey)
            endpoint.keyFile = server.clientKeyPath();
        endpoint.connectTimeoutMs = 10000;
        return endpoint;
    }

    void trustServer(const SshTestServer &server) { m_options.files.userKnownHosts = server.knownHostsPath(); }

    std::unique_ptr<TSshTransport> transport(const TSshEndpoint &endpoint)
    {
        TSshTransportHooks hooks;
        hooks.cancelled = [this] { return m_cancel && m_cancel(); };
        hooks.askSecret = [this](const QString &prompt, int attempt) -> std::optional<QByteArray> {
            m_prompts << prompt;
            m_attempts << attempt;
            return m_answer;
        };
        hooks.log = [this](const QString &line) { m_log << line; };
        return std::make_unique<TSshTransport>(endpoint, hooks, m_options);
    }

    QString log() const { return m_log.join(u'\n'); }

    QTemporaryDir m_dir;
    TSshTransportOptions m_options;
    std::optional<QByteArray> m_answer;
    std::function<bool()> m_cancel;
    QStringList m_prompts;
    QList<int> m_attempts;
    QStringList m_log;
};

TEST_F(SshTransportTest, KeyLoginOpensTheSftpChannelAndStopsSshWhenGone)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    trustServer(server);
    auto ssh = transport(endpointOf(server));
    const TSshDiagnosis result = ssh->connect();
    ASSERT_TRUE(result.ok()) << result.text(u"server"_s).toStdString() << "\n" << log().toStdString();
    EXPECT_EQ(SftpVersion(*ssh), 3);
    EXPECT_TRUE(m_prompts.isEmpty());
    const pid_t pid = ssh->processId();
    ASSERT_GT(pid, 0);
    ssh.reset();
    EXPECT_NE(::kill(pid, 0), 0) << "ssh outlived its transport";
}

TEST_F(SshTransportTest, SecretsGoThroughTheAskPassAndNeverOntoTheCommandLineOrIntoTheEnvironment)
{
    SshTestServer server(SshServerOptions{.clientKeyPassphrase = "key-phrase-4711"});
    RELAYON_REQUIRE_SSH_SERVER(server);
    trustServer(server);
    // A secret the run took from its environment stays with the run too.
    const relayon::test::EnvironmentVariable fromEnvironment("RELAYON_PASSWORD_OTHER_HOST", "env-secret-0815");
    struct Case {
        const char *what;
        bool withKey;
        bool stored;        // the task holds the secret; else the user types it
        QByteArray secret;
        const char *prompt; // what ssh asks for
    };
    std::vector<Case> cases = {{"passphrase typed", true, false, "key-phrase-4711", "passphrase"},
                               {"passphrase stored", true, true, "key-phrase-4711", "passphrase"}};
    if (server.hasPasswordLogin()) {
        cases.push_back({"password typed", false, false, server.password(), "password"});
        cases.push_back({"password stored", false, true, server.password(), "password"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts.clear();
        TSshEndpoint endpoint = endpointOf(server, c.withKey);
        if (!c.withKey)
            endpoint.keyFile.clear();
        (c.withKey ? endpoint.keyPassphrase : endpoint.password) = c.stored ? c.secret : QByteArray();
        m_answer = c.stored ? std::nullopt : std::optional(c.secret);
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        ASSERT_TRUE(result.ok()) << result.text(u"server"_s).toStdString() << "\n" << log().toStdString();
        EXPECT_EQ(m_prompts.size(), c.stored ? 0 : 1);
        if (!c.stored) {
            EXPECT_TRUE(m_prompts.value(0).contains(QString::fromLatin1(c.prompt), Qt::CaseInsensitive))
                << m_prompts.value(0).toStdString();
        }
        EXPECT_FALSE(ReadProc(ssh->processId(), "cmdline").isEmpty());
        EXPECT_FALSE(ReadProc(ssh->processId(), "cmdline").contains(c.secret));
        EXPECT_FALSE(ReadProc(ssh->processId(), "environ").isEmpty());
        EXPECT_FALSE(ReadProc(ssh->processId(), "environ").contains(c.secret));
        EXPECT_FALSE(ReadProc(ssh->processId(), "environ").contains("env-secret-0815"));
        EXPECT_FALSE(log().contains(QString::fromLatin1(c.secret)));
        EXPECT_EQ(SftpVersion(*ssh), 3);
    }
    if (!server.hasPasswordLogin())
        GTEST_SKIP() << "password logins need the fixture to run as root";
}

// ssh asks again after a wrong answer: a typed one may be typed again,
// three times in all, each try told its number; a declined one is not
// asked again. Either ends in a refused login.
TEST_F(SshTransportTest, AWrongSecretIsAskedThreeTimesInAllAndADeclinedOneOnce)
{
    SshTestServer server(SshServerOptions{.clientKeyPassphrase = "right"});
    RELAYON_REQUIRE_SSH_SERVER(server);
    trustServer(server);
    const std::pair<std::optional<QByteArray>, QList<int>> cases[] = {{"wrong", {1, 2, 3}}, {std::nullopt, {1}}};
    for (const auto &[answer, tries] : cases) {
        SCOPED_TRACE(answer.value_or("declined").toStdString());
        m_prompts.clear();
        m_attempts.clear();
        m_answer = answer;
        TSshEndpoint endpoint = endpointOf(server);
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        EXPECT_EQ(result.failure, TSshFailure::AuthFailed) << log().toStdString();
        // Then ssh may go on to a password, which is another prompt.
        QList<int> passphraseTries;
        for (qsizetype i = 0; i < m_prompts.size(); ++i) {
            if (m_prompts[i].contains(u"passphrase"_s))
                passphraseTries << m_attempts[i];
        }
        EXPECT_EQ(passphraseTries, tries) << m_prompts.join(u" | ").toStdString();
        EXPECT_LE(m_prompts.size(), 2 * TSshTransport::kMaxSecretTries);
        EXPECT_FALSE(ssh->isRunning());
    }
}

TEST_F(SshTransportTest, AgentLogin)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    trustServer(server);
    SshTestAgent agent(server.clientKeyPath());
    ASSERT_TRUE(agent.isRunning()) << agent.errorString().toStdString();
    EnvironmentVariable socket("SSH_AUTH_SOCK", agent.socketPath());
    auto ssh = transport(endpointOf(server, false));
    const TSshDiagnosis result = ssh->connect();
    ASSERT_TRUE(result.ok()) << result.text(u"server"_s).toStdString() << "\n" << log().toStdString();
    EXPECT_EQ(SftpVersion(*ssh), 3);
}

TEST_F(SshTransportTest, APinnedKeyIsEnforcedBySshWithoutAnyKnownHosts)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    TSshEndpoint endpoint = endpointOf(server);
    endpoint.pinnedHostKey = server.hostKeyFingerprint();
    {
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        ASSERT_TRUE(result.ok()) << result.text(u"server"_s).toStdString() << "\n" << log().toStdString();
        EXPECT_EQ(SftpVersion(*ssh), 3);
    }
    EXPECT_TRUE(QFile(m_options.files.userKnownHosts).size() == 0) << "the user's known_hosts stays untouched";

    endpoint.pinnedHostKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    auto ssh = transport(endpoint);
    const TSshDiagnosis refused = ssh->connect();
    EXPECT_EQ(refused.failure, TSshFailure::HostKeyNotPinned);
    EXPECT_EQ(refused.keyType, u"ED25519"_s);
    EXPECT_EQ(refused.fingerprint, server.hostKeyFingerprint());
    EXPECT_TRUE(refused.text(u"server"_s).contains(u"HostKey="_s + server.hostKeyFingerprint()));
    EXPECT_FALSE(ssh->isRunning());
}

TEST_F(SshTransportTest, AnUnknownOrChangedKeyIsRefusedBySshAndNamed)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    {
        auto ssh = transport(endpointOf(server));
        const TSshDiagnosis unknown = ssh->connect();
        EXPECT_EQ(unknown.failure, TSshFailure::HostKeyUnknown) << log().toStdString();
        EXPECT_EQ(unknown.keyType, u"ED25519"_s);
        EXPECT_EQ(unknown.fingerprint, server.hostKeyFingerprint());
        EXPECT_EQ(unknown.knownHostsLine, server.knownHostsLine());
        EXPECT_EQ(QFile(m_options.files.userKnownHosts).size(), 0) << "nothing was trusted on the user's behalf";
    }
    // The fixture's own file gets the new key; this one keeps the old.
    m_options.files.userKnownHosts = writeFile(u"old_known_hosts"_s, server.knownHostsLine().toUtf8() + '\n');
    ASSERT_TRUE(server.restartWithNewHostKey()) << server.errorString().toStdString();
    auto ssh = transport(endpointOf(server));
    const TSshDiagnosis changed = ssh->connect();
    EXPECT_EQ(changed.failure, TSshFailure::HostKeyChanged) << log().toStdString();
    EXPECT_EQ(changed.keyType, u"ED25519"_s);
    EXPECT_EQ(changed.fingerprint, server.hostKeyFingerprint());
}

TEST_F(SshTransportTest, AHostAliasOfSshConfigIsTypedAsTheHostAndPinningFollowsIt)
{
    SshTestServer server;
    RELAYON_REQUIRE_SSH_SERVER(server);
    const QByteArray config = "Host myalias\n  HostName 127.0.0.1\n  Port " + QByteArray::number(server.port())
                              + "\n  User " + server.user().toUtf8() + "\n  IdentityFile "
                              + QFile::encodeName(server.clientKeyPath()) + "\n";
    m_options.files.configFile = writeFile(u"ssh_config"_s, config);
    trustServer(server);
    TSshEndpoint endpoint;
    endpoint.host = u"myalias"_s;
    for (const QString &pinned : {QString(), server.hostKeyFingerprint()}) {
        endpoint.pinnedHostKey = pinned;
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        ASSERT_TRUE(result.ok()) << result.text(u"server"_s).toStdString() << "\n" << log().toStdString();
        EXPECT_EQ(SftpVersion(*ssh), 3);
    }
}

TEST_F(SshTransportTest, HostileFieldsStartNothingAndMakeNothing)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    EnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString touched = m_dir.filePath(u"touched"_s);
    const TSshEndpoint good = [] {
        TSshEndpoint e;
        e.host = u"127.0.0.1"_s;
        e.user = u"u"_s;
        return e;
    }();
    std::vector<TSshEndpoint> hostile(4, good);
    hostile[0].host = u"-oProxyCommand=touch "_s + touched;
    hostile[1].user = u"-x"_s;
    hostile[2].keyFile = u"-i"_s;
    hostile[3].host = u"127.0.0.1\n-oProxyCommand=touch "_s + touched;
    for (const TSshEndpoint &endpoint : hostile) {
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        EXPECT_EQ(result.failure, TSshFailure::SetupFailed);
        EXPECT_FALSE(result.text(u"s"_s).isEmpty());
        EXPECT_EQ(ssh->processId(), -1);
    }
    EXPECT_FALSE(QFile::exists(touched));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

TEST_F(SshTransportTest, ARefusedConnectionIsNamedSoAlsoWhileLearningAPinnedKey)
{
    // A port that was free a moment ago and has no listener now.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ::close(probe);
    TSshEndpoint endpoint;
    endpoint.host = u"127.0.0.1"_s;
    endpoint.port = ntohs(address.sin_port);
    for (const QString &pinned : {QString(), u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s}) {
        endpoint.pinnedHostKey = pinned;
        auto ssh = transport(endpoint);
        const TSshDiagnosis result = ssh->connect();
        EXPECT_EQ(result.failure, TSshFailure::ConnectionRefused) << log().toStdString();
        EXPECT_TRUE(result.retryable());
    }
}

TEST_F(SshTransportTest, AMissingSshIsNamed)
{
    m_options.sshProgram = m_dir.filePath(u"no-ssh-here"_s);
    TSshEndpoint endpoint;
    endpoint.host = u"127.0.0.1"_s;
    auto ssh = transport(endpoint);
    const TSshDiagnosis result = ssh->connect();
    EXPECT_EQ(result.failure, TSshFailure::SetupFailed);
    EXPECT_TRUE(result.text(u"s"_s).contains(u"openssh-client"_s)) << result.text(u"s"_s).toStdString();
}

TEST_F(SshTransportTest, CancelWhileConnectingEndsWithinASecond)
{
    // Takes the connection and never says a word, as a stalled server does.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    TSshEndpoint endpoint;
    endpoint.host = u"127.0.0.1"_s;
    endpoint.port = ntohs(address.sin_port);
    endpoint.user = u"nobody"_s;
    QElapsedTimer clock;
    clock.start();
    m_cancel = [&] { return clock.elapsed() > 500; };
    auto ssh = transport(endpoint);
    const TSshDiagnosis result = ssh->connect();
    EXPECT_EQ(result.failure, TSshFailure::Cancelled);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(ssh->isRunning());
    ::close(listener);
}

} // namespace
