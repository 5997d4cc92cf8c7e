// The test servers themselves, seen through an independent client (Python's
// ftplib): before the FTP client is tested against them, they must do what
// the tests rely on.

#include "testsupport/FtpTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

struct ProbeResult {
    // Stays -1 when the probe crashes, cannot start or runs out of time, so such a run never
    // counts as a success.
    int exitCode = -1;
    QString output;
};

// TrustedEncryptedKey presents the same certificate as Trusted, but its key file is encrypted and
// needs the password passed along.
enum class ClientCert { None, Trusted, TrustedEncryptedKey, Untrusted };

// Runs the Python client once, as a separate process that logs in and carries out the commands in
// the order given. Each call is therefore a new session, and faults that a server counts across
// sessions can be used up call by call. An empty ca means the CA of the server's own PKI. The
// timeout is handed to the script and is separate from the limit on the whole run.
ProbeResult probe(const FtpTestServer &server, const QStringList &commands, ClientCert cert = ClientCert::None,
                  const QString &ca = {}, double timeoutSeconds = 20)
{
    QStringList args = {QStringLiteral(RELAYON_TESTS_DIR) + u"/servers/ftp_probe.py"_s,
                        u"--host"_s, server.host(), u"--port"_s, QString::number(server.port()),
                        u"--user"_s, server.user(), u"--password"_s, server.password(),
                        u"--timeout"_s, QString::number(timeoutSeconds)};
    const FtpServerTls tls = server.options().tls;
    if (tls != FtpServerTls::None) {
        args << u"--tls"_s << (tls == FtpServerTls::Explicit ? u"explicit"_s : u"implicit"_s) << u"--ca"_s
             << (ca.isEmpty() ? server.pki().caCert() : ca);
    }
    const TestPki &pki = server.pki();
    if (cert == ClientCert::Trusted)
        args << u"--cert"_s << pki.client().cert << u"--key"_s << pki.client().key;
    if (cert == ClientCert::TrustedEncryptedKey)
        args << u"--cert"_s << pki.client().cert << u"--key"_s << pki.clientKeyEncrypted() << u"--key-password"_s
             << QString::fromLatin1(pki.keyPassword());
    if (cert == ClientCert::Untrusted)
        args << u"--cert"_s << pki.untrustedClient().cert << u"--key"_s << pki.untrustedClient().key;
    QProcess p;
    // Python writes its error traces to stderr. Merging the channels puts them into the output,
    // where tests look for texts such as CERTIFICATE_VERIFY_FAILED.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"/usr/bin/python3"_s, args + commands);
    ProbeResult r;
    // The limit is 120 seconds. After a timeout the output that has arrived so far is still
    // returned, so a failed expectation can show it.
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// Makes the same bytes for the same size on each call. The product alone would repeat every 256
// bytes; i / 251 shifts the pattern, so byte 256 is 1 where byte 0 is 0, and a lost or swapped
// block shows up in a comparison. The product is computed as int, which limits size to about 16
// million.
QByteArray testData(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 251) & 0xff);
    return data;
}

struct ServerCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits
    // and underscores only.
    const char *name;
    FtpServerKind kind;
    FtpServerTls tls;
    bool ipv6;
};

// GoogleTest finds this through the argument's type and shows the case by name instead of as raw
// bytes.
void PrintTo(const ServerCase &c, std::ostream *os)
{
    *os << c.name;
}

class FtpServerKinds : public ::testing::TestWithParam<ServerCase> {};

// Log in, list a prepared file whose name has blanks, upload and download:
// what every client test starts from.
TEST_P(FtpServerKinds, LogsInListsAndMovesBytes)
{
    const ServerCase &c = GetParam();
    FtpTestServer server({.kind = c.kind, .tls = c.tls, .ipv6 = c.ipv6});
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"ready made.txt"_s, "listed\n"));
    QTemporaryDir local;
    const QByteArray data = testData(300000);
    QFile upload(local.filePath(u"upload.bin"_s));
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly) && upload.write(data) == data.size());
    upload.close();

    const ProbeResult r = probe(server, {u"RAW:CWD "_s + server.remoteDir(), u"LIST"_s,
                                         u"STOR:"_s + upload.fileName() + u":up load.bin"_s,
                                         u"RETR:up load.bin:"_s + local.filePath(u"back.bin"_s)});

    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << server.log().toStdString();
    EXPECT_TRUE(r.output.startsWith(u"220 "_s)) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(u" ready made.txt\n"_s)) << r.output.toStdString();
    EXPECT_EQ(ReadFile(server.rootDir() + u"/up load.bin"_s), data);
    EXPECT_EQ(ReadFile(local.filePath(u"back.bin"_s)), data);
}

// Both kinds of server run plain, with explicit and with implicit TLS. IPv6 is covered once for
// each, with explicit TLS on one and plain on the other.
INSTANTIATE_TEST_SUITE_P(
    Servers, FtpServerKinds,
    ::testing::Values(ServerCase{"PyFtpdPlain", FtpServerKind::PyFtpd, FtpServerTls::None, false},
                      ServerCase{"PyFtpdExplicit", FtpServerKind::PyFtpd, FtpServerTls::Explicit, false},
                      ServerCase{"PyFtpdImplicit", FtpServerKind::PyFtpd, FtpServerTls::Implicit, false},
                      ServerCase{"PyFtpdIpv6Explicit", FtpServerKind::PyFtpd, FtpServerTls::Explicit, true},
                      ServerCase{"VsftpdPlain", FtpServerKind::Vsftpd, FtpServerTls::None, false},
                      ServerCase{"VsftpdExplicit", FtpServerKind::Vsftpd, FtpServerTls::Explicit, false},
                      ServerCase{"VsftpdImplicit", FtpServerKind::Vsftpd, FtpServerTls::Implicit, false},
                      ServerCase{"VsftpdIpv6Plain", FtpServerKind::Vsftpd, FtpServerTls::None, true}),
    [](const ::testing::TestParamInfo<ServerCase> &p) { return std::string(p.param.name); });

class ClientCertificates : public ::testing::TestWithParam<FtpServerKind> {};

TEST_P(ClientCertificates, OnlyATrustedClientCertificateGetsIn)
{
    FtpTestServer server({.kind = GetParam(), .tls = FtpServerTls::Explicit, .requireClientCert = true});
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QStringList commands = {u"RAW:CWD "_s + server.remoteDir(), u"LIST"_s};

    // No certificate and one from an untrusted issuer must both fail. The two successful runs
    // below use the same server and commands, so the certificate is the only difference.
    EXPECT_NE(probe(server, commands).exitCode, 0);
    EXPECT_NE(probe(server, commands, ClientCert::Untrusted).exitCode, 0);
    const ProbeResult trusted = probe(server, commands, ClientCert::Trusted);
    EXPECT_EQ(trusted.exitCode, 0) << trusted.output.toStdString() << server.log().toStdString();
    const ProbeResult encrypted = probe(server, commands, ClientCert::TrustedEncryptedKey);
    EXPECT_EQ(encrypted.exitCode, 0) << encrypted.output.toStdString() << server.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientCertificates,
                         ::testing::Values(FtpServerKind::PyFtpd, FtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<FtpServerKind> &p) {
                             return p.param == FtpServerKind::PyFtpd ? std::string("PyFtpd")
                                                                        : std::string("Vsftpd");
                         });

// The server shows the certificate asked for: a client that checks fails on
// the untrusted one and on the wrong name, and gets in with the right CA.
TEST(FtpServerCertificates, ServerShowsTheChosenCertificate)
{
    FtpTestServer untrusted({.tls = FtpServerTls::Explicit, .certificate = FtpServerCertificate::Untrusted});
    RELAYON_REQUIRE_FTP_SERVER(untrusted);
    const ProbeResult refused = probe(untrusted, {u"PWD"_s});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains(u"CERTIFICATE_VERIFY_FAILED"_s)) << refused.output.toStdString();
    // The same server lets the client in once the CA of its issuer is given, so the refusal above
    // came from the missing trust and nothing else.
    EXPECT_EQ(probe(untrusted, {u"PWD"_s}, ClientCert::None, untrusted.pki().untrustedCaCert()).exitCode, 0);

    FtpTestServer wrongName({.tls = FtpServerTls::Implicit, .certificate = FtpServerCertificate::WrongName});
    RELAYON_REQUIRE_FTP_SERVER(wrongName);
    // The probe uses the server's regular CA here, so the chain verifies and the failure comes
    // from the host name, as the word "mismatch" in Python's message shows.
    const ProbeResult mismatch = probe(wrongName, {u"PWD"_s});
    EXPECT_NE(mismatch.exitCode, 0);
    EXPECT_TRUE(mismatch.output.contains(u"mismatch"_s)) << mismatch.output.toStdString();
}

TEST(FtpServerFaults, DropDuringTheFirstUploadOnly)
{
    FtpTestServer server({.tls = FtpServerTls::Explicit, .faults = {.dropControlAfterBytes = 65536}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    QTemporaryDir local;
    const QByteArray data = testData(2000000);
    QFile upload(local.filePath(u"big.bin"_s));
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly) && upload.write(data) == data.size());
    upload.close();
    const QStringList commands = {u"RAW:CWD /pub"_s, u"STOR:"_s + upload.fileName() + u":big.bin"_s};

    const ProbeResult cut = probe(server, commands);
    EXPECT_NE(cut.exitCode, 0) << cut.output.toStdString();
    EXPECT_LT(ReadFile(server.rootDir() + u"/big.bin"_s).size(), data.size());

    const ProbeResult again = probe(server, commands);
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString() << server.log().toStdString();
    EXPECT_EQ(ReadFile(server.rootDir() + u"/big.bin"_s), data);
}

TEST(FtpServerFaults, RefusedDataConnectionsThenNormalService)
{
    FtpTestServer server({.faults = {.data425Count = 2}});
    RELAYON_REQUIRE_FTP_SERVER(server);

    // Each probe asks for one data connection and uses up one of the two refusals, so the count
    // has to carry over from session to session. The third LIST must succeed.
    for (int i = 0; i < 2; ++i) {
        const ProbeResult refused = probe(server, {u"LIST"_s});
        EXPECT_TRUE(refused.output.contains(u"425 Can't open data connection."_s)) << refused.output.toStdString();
    }
    EXPECT_EQ(probe(server, {u"LIST"_s}).exitCode, 0);
}

TEST(FtpServerFaults, SlowReplyOnceAndRefusedLogin)
{
    FtpTestServer slow({.faults = {.delayReplyCommand = u"PWD"_s, .delayReplySeconds = 3}});
    RELAYON_REQUIRE_FTP_SERVER(slow);
    // The client waits 1 second and the reply takes 3, so this run times out. The next one has the
    // same short limit and succeeds only because the delay applies once.
    const ProbeResult late = probe(slow, {u"PWD"_s}, ClientCert::None, {}, 1);
    EXPECT_TRUE(late.output.contains(u"timed out"_s)) << late.output.toStdString();
    EXPECT_EQ(probe(slow, {u"PWD"_s}, ClientCert::None, {}, 1).exitCode, 0);

    FtpTestServer refusing({.faults = {.refuseLogin = true}});
    RELAYON_REQUIRE_FTP_SERVER(refusing);
    EXPECT_TRUE(probe(refusing, {u"PWD"_s}).output.contains(u"530 "_s));
}

// Processes whose command line mentions the text.
QList<qint64> processesMentioning(const QString &text)
{
    QList<qint64> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // /proc also holds entries that are not processes, which the numeric check drops. A
        // process that ends between the listing and this open cannot be read and is skipped, and
        // one that has exited but is not yet reaped has an empty command line.
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (numeric && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}

// vsftpd's sessions leave its process group; stopping must reach them too.
TEST(FtpTestServer, StopEndsTheServerAndItsSessions)
{
    // Both live outside the inner block because leaving it destroys the server, which is the stop
    // being tested; the marker is needed afterwards, and the client must still be running then.
    QString marker;
    QProcess client;
    {
        FtpTestServer server({.kind = FtpServerKind::Vsftpd});
        RELAYON_REQUIRE_FTP_SERVER(server);
        // Cuts the last two parts off the path, as "/tmp/x/a/b" gives "/tmp/x". What remains is
        // the directory by which the server's processes are recognised.
        marker = server.rootDir().section(u'/', 0, -3);
        // start() returns at once, and the sleeping client holds its session open for longer than
        // the 10 seconds the loop below may wait. It is given the port but not the directory, so
        // it is not counted among the server's processes.
        client.start(u"/usr/bin/python3"_s, {QStringLiteral(RELAYON_TESTS_DIR) + u"/servers/ftp_probe.py"_s,
                                             u"--port"_s, QString::number(server.port()), u"SLEEP:60"_s});
        // The launcher, vsftpd and the session's processes.
        for (int i = 0; i < 100 && processesMentioning(marker).size() < 3; ++i)
            QThread::msleep(100);
        // Without this check the expectation after the block could pass simply because nothing had
        // ever been found.
        ASSERT_GE(processesMentioning(marker).size(), 3);
    }
    // There is no waiting here: the processes must be gone by the time the destructor returns.
    EXPECT_TRUE(processesMentioning(marker).isEmpty());
    client.kill();
    client.waitForFinished();
}

} // namespace
} // namespace relayon::test
