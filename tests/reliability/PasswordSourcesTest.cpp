// Passwords that come from outside the task file: the environment of an
// unattended run, and what a run without them says.

#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class PasswordSources : public ReleaseTree {};

} // namespace

// The task keeps no password; the run takes it from the variable, names
// the variable in the log and shows the value nowhere.
TEST_F(PasswordSources, APasswordFromTheEnvironmentLogsIn)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TFtpSettings withoutPassword = TaskServerFor(server, 0);
    withoutPassword.FtpPar.Password.clear();
    publishTo(withoutPassword);
    const QString variable = u"RELAYON_PASSWORD_"_s + server.host().replace(u'.', u'_');
    relayon.environment().insert(variable, server.password());

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(server.rootDir(), true);
    EXPECT_TRUE(logText().contains(variable)) << logText().toStdString();
    for (const QString &text : {logText(), r.out, r.err, QString::fromLatin1(ReadFile(taskFile()))})
        EXPECT_FALSE(text.contains(server.password())) << text.toStdString();
}

// Nobody can be asked (no terminal): the server fails at once with the
// variable that would have given the missing secret.
TEST_F(PasswordSources, AMissingSecretWithoutATerminalNamesItsVariable)
{
    TFtpSettings ftp;
    ftp.FtpPar.Host = u"127.0.0.1"_s;
    ftp.FtpPar.Username = u"deploy"_s;
    TFtpSettings viaProxy = ftp;
    viaProxy.FtpPar.Host = u"ftp.example.org"_s;
    viaProxy.FtpPar.Password = "given";
    viaProxy.FtpPar.Proxy = {u"127.0.0.1"_s, u"gate"_s, {}, 2121, TIdFtpProxyType::fpcmUserPass};
    TFtpSettings sftp = ftp;
    sftp.FtpPar.Host = u"sftp-host"_s;
    sftp.FtpPar.Protocol = TServerProtocol::Sftp;
    sftp.FtpPar.Port = kSftpPort;
    const struct {
        TFtpSettings server;
        QString line;
    } rows[] = {
        {ftp, u"No password was given for server \"127.0.0.1\": set the environment variable "
              "RELAYON_PASSWORD_127_0_0_1"_s},
        {viaProxy, u"No password was given for server \"ftp.example.org\": set the environment variable "
                   "RELAYON_PROXY_PASSWORD_FTP_EXAMPLE_ORG"_s},
        {sftp, u"No password was given for server \"sftp-host\": set the environment variable "
               "RELAYON_PASSWORD_SFTP__2D_HOST"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.server.FtpPar.Host.toStdString());
        publishTo(row.server);
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(row.line)) << describe(r, logText());
    }
}
