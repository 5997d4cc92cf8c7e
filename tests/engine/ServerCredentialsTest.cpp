// Where a run finds a server's password before it asks: the environment,
// then the system keyring; neither ends up in the task.

#include "engine/PublishingPhase.h"
#include "engine/RunReporter.h"
#include "engine/ServerCredentials.h"
#include "engine/ReleaseRun.h"
#include "platform/SecretStore.h"
#include "tasks/ServerSecrets.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/PrivateKeyring.h"
#include "testsupport/RecordingHost.h"
#include "testsupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// The upload thread reports to the run's thread, which must keep handling
// events while it waits.
class EventHost : public RecordingHost {
public:
    void processEvents() override { QCoreApplication::processEvents(); }
};

class ServerCredentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureCoreApp();
        ASSERT_TRUE(m_dir.isValid());
        m_setup = m_dir.filePath(u"Setup-1.0.exe"_s);
        QFile file(m_setup);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("setup bytes") == 11);
    }

    // The task's only server, with the password the task keeps.
    void useServer(const FtpTestServer &server, const QByteArray &password, bool keyring = false)
    {
        TFtpSettings settings = TaskServerFor(server, 0);
        settings.FtpPar.Password = password;
        settings.FtpPar.Keyring = keyring;
        task.FtpServers = {settings};
        task.FtpTargets = {{{0, QString()}, false}};
    }

    // One publishing phase; returns its log.
    QString publish()
    {
        TRunOptions options;
        options.waitPrompt = false;
        const QString logName = m_dir.filePath(u"run.log"_s);
        {
            TReleaseRun run(task, host, options);
            run.reporter().log().openLog(logName, {}, false);
            run.state().releaseFile = m_setup;
            RunPublishingPhase(run, {});
        }
        QFile log(logName);
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }

    bool arrived(const FtpTestServer &server) const
    {
        return QFileInfo::exists(server.rootDir() + u"/Setup-1.0.exe"_s);
    }

    CopyTask task;
    EventHost host;

private:
    QTemporaryDir m_dir;
    QString m_setup;
};

} // namespace

// The variable overrides a wrong password of the task; the task keeps its
// own, so a later save stores no password from the environment.
TEST_F(ServerCredentials, TheEnvironmentOverridesTheTaskAndStaysOutOfIt)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    useServer(server, "wrong");
    const QString variable = SecretVariable(TServerSecret::Password, task.FtpServers[0].FtpPar);
    const QByteArray name = variable.toLatin1(); // outlives the variable's guard
    EnvironmentVariable password(name.constData(), server.password().toUtf8());

    const QString log = publish();
    EXPECT_TRUE(arrived(server)) << log.toStdString();
    EXPECT_TRUE(host.passwordPrompts.isEmpty());
    EXPECT_TRUE(log.contains(variable)) << log.toStdString();
    EXPECT_FALSE(log.contains(server.password())) << log.toStdString();
    EXPECT_EQ(task.FtpServers[0].FtpPar.Password, QByteArray("wrong"));
    EXPECT_FALSE(task.Modified);
}

// A keyring that cannot be reached is logged, and the user is asked.
TEST_F(ServerCredentials, WithoutAKeyringThePasswordIsAsked)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    useServer(server, {}, true);
    EnvironmentVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/relayon-test-bus");
    host.password = server.password().toUtf8();

    const QString log = publish();
    EXPECT_TRUE(arrived(server)) << log.toStdString();
    EXPECT_EQ(host.passwordPrompts.size(), 1);
    EXPECT_TRUE(log.contains(u"The system keyring could not be reached for the password of server \""_s
                             + server.host() + u"\": "_s))
        << log.toStdString();
    EXPECT_TRUE(task.FtpServers[0].FtpPar.Password.isEmpty());
}

// The password in the keyring logs in without asking anybody.
TEST_F(ServerCredentials, APasswordInTheKeyringLogsInWithoutAsking)
{
    RELAYON_IN_PRIVATE_KEYRING(ServerCredentials, APasswordInTheKeyringLogsInWithoutAsking);
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    useServer(server, {}, true);
    const TSecretResult stored = TSecretStore(kKeyringService)
                                     .write(KeyringEntry(task.FtpServers[0].FtpPar), server.password().toUtf8());
    ASSERT_TRUE(stored.ok()) << stored.error.toStdString();

    const QString log = publish();
    EXPECT_TRUE(arrived(server)) << log.toStdString();
    EXPECT_TRUE(host.passwordPrompts.isEmpty());
    EXPECT_TRUE(log.contains(u"taken from the system keyring"_s)) << log.toStdString();
    EXPECT_TRUE(task.FtpServers[0].FtpPar.Password.isEmpty());
}

// Every secret of a server is looked for under the login's own variable
// (user and host) before the host's, so two logins on one host can differ;
// another login's variable is never this one's.
TEST(ServerCredentialVariables, EachSecretTriesTheLoginsVariableFirst)
{
    TFtpSettings ftp;
    ftp.ID = 1;
    ftp.FtpPar.Host = u"ftp.example.org"_s;
    ftp.FtpPar.Username = u"deploy"_s;
    TFtpSettings sftp = ftp;
    sftp.ID = 2;
    sftp.FtpPar.Protocol = TServerProtocol::Sftp;
    sftp.FtpPar.SshAuth = TSshAuth::KeyFile;
    TFtpSettings proxied = ftp;
    proxied.ID = 3;
    proxied.FtpPar.Proxy = {u"127.0.0.1"_s, u"gate"_s, {}, 2121, TIdFtpProxyType::fpcmUserPass};
    const auto password = [](const TFtpParams &p) { return p.Password; };
    const auto passphrase = [](const TFtpParams &p) { return p.KeyPassphrase; };
    const auto proxyPassword = [](const TFtpParams &p) { return p.Proxy.Password; };
    const struct {
        TFtpSettings server;
        const char *prefix;
        std::function<QByteArray(const TFtpParams &)> secret;
    } secrets[] = {
        {ftp, "RELAYON_PASSWORD_", password},
        {sftp, "RELAYON_PASSPHRASE_", passphrase},
        {proxied, "RELAYON_PROXY_PASSWORD_", proxyPassword},
    };
    const struct {
        bool login, otherLogin, host;
        QByteArray expected;
    } rows[] = {
        {true, false, true, "login's"},
        {false, false, true, "host's"},
        {true, false, false, "login's"},
        {false, true, false, "task's"},
    };
    for (const auto &s : secrets) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(s.prefix) + " " + row.expected.toStdString());
            const QByteArray login = QByteArray(s.prefix) + "DEPLOY__40_FTP_EXAMPLE_ORG";
            const QByteArray other = QByteArray(s.prefix) + "RELEASE__40_FTP_EXAMPLE_ORG";
            const QByteArray host = QByteArray(s.prefix) + "FTP_EXAMPLE_ORG";
            std::optional<EnvironmentVariable> vars[3];
            if (row.login)
                vars[0].emplace(login.constData(), "login's");
            if (row.otherLogin)
                vars[1].emplace(other.constData(), "other login's");
            if (row.host)
                vars[2].emplace(host.constData(), "host's");
            RecordingHost runHost;
            TRunReporter reporter(runHost, false);
            TServerCredentials credentials(reporter, TSecretStore(u"relayon-test-unused"_s));
            TFtpParams par = s.server.FtpPar;
            par.Password = par.KeyPassphrase = par.Proxy.Password = "task's";
            credentials.apply(s.server, par);
            EXPECT_EQ(s.secret(par), row.expected);
        }
    }
}
