// A CI job gives each server its secret in a variable named after the host.
// A task whose server only looks like another one (a hyphen for a dot, a
// letter from another script) must not log in with the other's secret.

#include "reliability/ReleaseTree.h"

#include "tasks/ServerSecrets.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class LookAlikeHost : public ReleaseTree {};

} // namespace

// The variable holds the right password for the server at `host`, but it
// is set for `lookAlike`: the run must neither log in nor name it as used.
TEST_F(LookAlikeHost, DoesNotReceiveTheSecretOfAnotherHost)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const struct {
        QString host;      // reaches the test server
        QString lookAlike; // whose secret is in the environment
    } rows[] = {
        {u"127.0.0.1"_s, u"127-0-0-1"_s},
        {u"localhost"_s, u"localho\u017Ft"_s}, // long s, "S" in upper case
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.lookAlike.toStdString());
        TFtpSettings target = TaskServerFor(server, 0);
        target.FtpPar.Host = row.host;
        target.FtpPar.Password.clear();
        publishTo(target);
        TFtpParams other = target.FtpPar;
        other.Host = row.lookAlike;
        const QString variable = SecretVariable(TServerSecret::Password, other);
        relayon.environment().insert(variable, server.password());

        const ProcessResult r = run();
        relayon.environment().remove(variable);
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_FALSE(logText().contains(variable)) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"No password was given for server \""_s + row.host + u'"'))
            << describe(r, logText());
        EXPECT_TRUE(QDir(server.rootDir()).isEmpty()) << "the look-alike logged in";
    }
}
