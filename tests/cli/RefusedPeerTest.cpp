// A server whose identity nothing vouches for is refused; the line on the
// console and the report's reason say how to trust it, so a CI job's log
// is enough to fix the task.

#include "cli/ConsoleRun.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/SftpTestSettings.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestPki.h"

#include <QJsonArray>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// The SHA-256 fingerprint of a PEM certificate, as openssl prints it.
QString certificateFingerprint(const QString &pemFile)
{
    QProcess p;
    p.start(u"openssl"_s, {u"x509"_s, u"-in"_s, pemFile, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s});
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput()).section(u'=', 1).trimmed();
}

class RefusedPeer : public ConsoleRun {};

} // namespace

TEST_F(RefusedPeer, TheReasonSaysHowToTrustTheServer)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    FtpTestServer ftps({.tls = FtpServerTls::Explicit});
    RELAYON_REQUIRE_FTP_SERVER(ftps);

    // No certificate list names the tests' authority: the system's
    // certificates do not vouch for the server.
    task.FtpServers = {TaskServerFor(ftps, 0), SftpTaskServerFor(ssh, 1, ssh.dataDir())};
    task.FtpTargets = {{{0, QString()}, false}, {{1, QString()}, false}};

    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 2) << describe(r);
    const QJsonArray targets = report()[u"targets"_s].toArray();
    ASSERT_EQ(targets.size(), 3) << describe(r);
    const struct {
        const char *what;
        QStringList says;
    } rows[] = {
        {"the FTPS certificate",
         {certificateFingerprint(TestPki::shared().server().cert), u"SSL_CERT_FILE"_s, u"certfiles.cfg"_s}},
        {"the SFTP host key", {u"ED25519"_s, ssh.hostKeyFingerprint(), u"HostKey="_s + ssh.hostKeyFingerprint()}},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].what);
        const QString reason = targets[i + 1][u"reason"_s].toString();
        for (const QString &part : rows[i].says) {
            ASSERT_FALSE(part.isEmpty());
            EXPECT_TRUE(reason.contains(part)) << part.toStdString() << "\n" << describe(r);
            EXPECT_TRUE(r.err.contains(part)) << part.toStdString() << "\n" << describe(r);
        }
    }
}
