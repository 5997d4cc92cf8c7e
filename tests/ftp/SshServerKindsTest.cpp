// The SSH server fixtures of every kind, checked with OpenSSH's own clients:
// what they serve, what they refuse, and the host key verdicts ssh gives.

#include "testsupport/DropbearTestServer.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTestServer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::test;

namespace {

const QByteArray kContent = "release bytes\n";
const QDateTime kLocalTime(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::UTC);

// The facts of a started server of any kind that the client side needs.
struct Server {
    std::variant<std::unique_ptr<SshTestServer>, std::unique_ptr<DropbearTestServer>> fixture;

    template <typename F> auto visit(F f) const { return std::visit([&](const auto &s) { return f(*s); }, fixture); }
    bool isRunning() const { return visit([](const auto &s) { return s.isRunning(); }); }
    bool isUnavailable() const { return visit([](const auto &s) { return s.isUnavailable(); }); }
    QString errorString() const { return visit([](const auto &s) { return s.errorString(); }); }
    SshEndpoint endpoint() const { return visit([](const auto &s) { return s.endpoint(); }); }
    SshKnownHosts knownHosts() const { return visit([](const auto &s) { return s.knownHosts(); }); }
    QString knownHostsPath() const { return visit([](const auto &s) { return s.knownHostsPath(); }); }
    QString hostKeyType() const { return visit([](const auto &s) { return s.hostKeyType(); }); }
    QString hostKeyFingerprint() const { return visit([](const auto &s) { return s.hostKeyFingerprint(); }); }
    QString dataDir() const { return visit([](const auto &s) { return s.dataDir(); }); }
    QString log() const { return visit([](const auto &s) { return s.log(); }); }
};

Server Sshd(SshServerOptions options = {})
{
    return {std::make_unique<SshTestServer>(std::move(options))};
}

Server Dropbear(DropbearServerOptions options = {})
{
    return {std::make_unique<DropbearTestServer>(options)};
}

mode_t Mode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// False, with a failure in CI or a note elsewhere, when a row's server
// cannot run here.
bool Started(const Server &server)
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
    struct Row {
        const char *name;
        std::function<Server()> make;
    };
    const Row rows[] = {
        {"sshd", [] { return Sshd(); }},
        {"sshd chacha20-poly1305 only", [] { return Sshd({.algorithms = SshAlgorithms::ChachaOnly}); }},
        {"sshd RSA host key only", [] { return Sshd({.hostKeyType = SshKeyType::Rsa}); }},
        {"sshd, RSA user key", [] { return Sshd({.clientKeyType = SshKeyType::Rsa}); }},
        {"sshd with a host certificate", [] { return Sshd({.hostCertificate = true}); }},
        {"dropbear", [] { return Dropbear(); }},
        {"dropbear, RSA host and user keys",
         [] { return Dropbear({.hostKeyType = SshKeyType::Rsa, .clientKeyType = SshKeyType::Rsa}); }},
        {"dropbear, ECDSA host key", [] { return Dropbear({.hostKeyType = SshKeyType::Ecdsa}); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Server server = row.make();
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
