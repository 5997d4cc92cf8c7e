// What the relayon executable does when a connection cannot be encrypted:
// "Require" and "Always" fail without a word of the login in clear, "If
// available" goes on in clear and says so in the run log.

#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// An OpenSSL configuration as a machine has it after the engine of a
// hardware key store was removed: OpenSSL's start fails where the program
// first sets up TLS, so TLS is unusable for the run, while digests and
// ciphers still work and the task's passwords are read as ever. (A
// configuration that names a provider that is not installed breaks TLS too,
// but also the ciphers, so no password could be read and no connection
// would be tried.)
constexpr char kBrokenTlsConfig[] = "config_diagnostics = 1\n"
                                    "openssl_conf = openssl_init\n"
                                    "[openssl_init]\n"
                                    "engines = engines_sect\n"
                                    "[engines_sect]\n"
                                    "keystore = keystore_sect\n"
                                    "[keystore_sect]\n"
                                    "dynamic_path = /nonexistent/keystore-engine.so\n"
                                    "init = 1\n";

class TlsFallback : public ReleaseTree {
protected:
    void breakTls()
    {
        const QString config = root + u"/openssl-broken.cnf"_s;
        WriteFileOrFail(config, kBrokenTlsConfig);
        relayon.environment().insert(u"OPENSSL_CONF"_s, config);
    }
};

} // namespace

// Both servers offer TLS, but the client cannot use it: each fails with the
// reason, and neither saw a login.
TEST_F(TlsFallback, RequireAndAlwaysFailWhenTlsCannotBeUsed)
{
    FtpTestServer explicitTls({.tls = FtpServerTls::Explicit});
    RELAYON_REQUIRE_FTP_SERVER(explicitTls);
    FtpTestServer implicitTls({.tls = FtpServerTls::Implicit});
    RELAYON_REQUIRE_FTP_SERVER(implicitTls);
    TFtpSettings require = TaskServerFor(explicitTls, 0);
    require.FtpPar.SecureMode = 2;
    TFtpSettings always = TaskServerFor(implicitTls, 1);
    always.FtpPar.SecureMode = 3;
    always.FtpPar.ConnTimeout = 5000;
    task.FtpServers = {require, always};
    task.FtpTargets = {{{0, QString()}, false}, {{1, QString()}, false}};
    breakTls();

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_EQ(logText().count(u"  Connection to FTP server failed"_s), 2) << logText().toStdString();
    EXPECT_EQ(logText().count(u"==> Reported error: TLS is not available: "_s), 2) << logText().toStdString();
    for (const FtpTestServer *server : {&explicitTls, &implicitTls}) {
        EXPECT_FALSE(server->log().contains(u"USER"_s)) << server->log().toStdString();
        EXPECT_FALSE(server->log().contains(u"PASS"_s));
        EXPECT_TRUE(QDir(server->rootDir()).isEmpty());
    }
}

// "If available" against a server without TLS, with and without a usable
// TLS library, publishes in clear and warns; against a server with TLS it
// does not warn.
TEST_F(TlsFallback, IfAvailableWarnsWhenTheConnectionIsNotEncrypted)
{
    struct Case {
        const char *name;
        FtpServerTls serverTls;
        bool brokenTls;
        QString warning; // empty: none
    };
    const QString warning = u"    Warning: the connection is not encrypted ("_s;
    for (const Case &c : {Case{"server without TLS", FtpServerTls::None, false,
                               warning + u"the server does not offer TLS)"_s},
                          Case{"TLS library unusable", FtpServerTls::None, true, warning + u"TLS is not available: "_s},
                          Case{"server with TLS", FtpServerTls::Explicit, false, {}}}) {
        SCOPED_TRACE(c.name);
        FtpTestServer server({.tls = c.serverTls});
        RELAYON_REQUIRE_FTP_SERVER(server);
        TFtpSettings settings = TaskServerFor(server, 0);
        settings.FtpPar.SecureMode = 1;
        publishTo(settings);
        relayon.environment().remove(u"OPENSSL_CONF"_s);
        if (c.brokenTls)
            breakTls();

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
        expectReleaseComplete(server.rootDir(), true);
        if (c.warning.isEmpty())
            EXPECT_FALSE(logText().contains(warning)) << logText().toStdString();
        else
            EXPECT_TRUE(logText().contains(c.warning)) << logText().toStdString();
    }
}
