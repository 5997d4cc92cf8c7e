#include "ftp/ExtFtp.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class ExtFtpFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureCoreApp();
    }

    std::unique_ptr<TExtFtp> client(const FtpTestServer &server, int secureMode)
    {
        auto ftp = std::make_unique<TExtFtp>(QString(), server.pki().caCert(), QString(), QString(), QByteArray());
        TFtpParams par;
        par.Host = server.host();
        par.Port = server.port();
        par.Username = server.user();
        par.SecureMode = secureMode;
        par.ConnTimeout = 5000;
        par.ResponseTimeOut = 3000;
        ftp->ApplyServerSettings(par);
        ftp->setPassword(server.password().toUtf8());
        ftp->setLogname(m_logDir.filePath(u"FtpLog.txt"_s));
        ftp->setWriteLogFile(true);
        return ftp;
    }

    // Gives an empty text when the log can't be opened.
    QString commLog()
    {
        QFile f(m_logDir.filePath(u"FtpLog.txt"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // GoogleTest makes a new fixture for each test, so every test starts with an empty log folder.
    // The clients are locals of the test body and are gone before the folder is removed.
    QTemporaryDir m_logDir;
};

// The fixed seed gives the same 4 MiB on every run, and random content makes a lost, doubled or
// shifted block visible in a comparison.
QByteArray payload()
{
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(11);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

} // namespace

TEST_F(ExtFtpFaults, DroppedConnectionMidUploadReconnectsAndResends)
{
    FtpServerOptions options;
    options.faults.dropControlAfterBytes = 1024 * 1024;
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    auto ftp = client(server, 0);
    ASSERT_TRUE(ftp->DoConnect(1, false).ok());
    ASSERT_TRUE(ftp->ChangeToDir(server.remoteDir()).ok());
    const QByteArray data = payload();
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    const TFtpStatus sent = ftp->Flush(source, u"release.bin"_s, false);
    EXPECT_TRUE(sent.ok()) << sent.message.toStdString();
    QFile uploaded(server.rootDir() + u"/release.bin"_s);
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(uploaded.readAll() == data) << "the second attempt sent everything again";
    EXPECT_TRUE(commLog().contains(u"*** Trying to reconnect"_s));
    ftp->InvalidateListing();
    ASSERT_TRUE(ftp->GetFileList().ok());
    EXPECT_NE(ftp->FileList().find(u"release.bin"_s), nullptr) << "the reconnect returned to the folder";
}

TEST_F(ExtFtpFaults, TimedOutDownloadIsRetriedAndWrittenOnce)
{
    FtpServerOptions options;
    options.faults.delayReplyCommand = u"RETR"_s;
    options.faults.delayReplySeconds = 6;
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QByteArray data = payload();
    {
        // The inner scope closes the file, which writes out its buffer, before the client asks for
        // it.
        QFile stored(server.rootDir() + u"/release.bin"_s);
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(data);
    }
    auto ftp = client(server, 0);
    ASSERT_TRUE(ftp->DoConnect(1, false).ok());
    ASSERT_TRUE(ftp->ChangeToDir(server.remoteDir()).ok());
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    // The target already holds 4 bytes and stands at position 4. Every attempt must write from
    // there: starting at 0 would overwrite "kept", and appending after a partial attempt would
    // double data.
    target.write("kept");
    const TFtpStatus fetched = ftp->Fill(u"release.bin"_s, target);
    EXPECT_TRUE(fetched.ok()) << fetched.message.toStdString();
    EXPECT_TRUE(target.data() == "kept" + data) << "the file once, after what the target held";
    // The position is back where the file begins, so the caller can read what was fetched without
    // seeking.
    EXPECT_EQ(target.pos(), 4);
    EXPECT_TRUE(commLog().contains(u"*** Trying to reconnect"_s));
}

TEST_F(ExtFtpFaults, RefusedDataConnectionAndSlowRepliesEndInBoundedTime)
{
    FtpServerOptions options;
    // Set far above what a few attempts would use up, so a retry can't succeed by outlasting the
    // refusals.
    options.faults.data425Count = 100;
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    auto ftp = client(server, 0);
    ASSERT_TRUE(ftp->DoConnect(1, false).ok());
    QBuffer source;
    source.setData("data");
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(ftp->Flush(source, u"x.bin"_s, false).code, 0x11C) << "425 ends the upload after one attempt";

    FtpServerOptions slow;
    slow.faults.delayReplyCommand = u"PWD"_s;
    slow.faults.delayReplySeconds = 30;
    FtpTestServer lazy(slow);
    RELAYON_REQUIRE_FTP_SERVER(lazy);
    auto late = client(lazy, 0);
    QElapsedTimer clock;
    clock.start();
    // The status is left aside here; only the time counts. The bound of 20 seconds lies below the
    // 30 second delay, so waiting for the real reply would fail the test, yet it leaves room for
    // several waits of 3 seconds.
    late->DoConnect(1, false);
    EXPECT_LT(clock.elapsed(), 20000) << "a reply that does not come ends by the read time-out";
}

TEST_F(ExtFtpFaults, RequireNeverFallsBackToPlainAndCertificatesAreChecked)
{
    FtpTestServer plain;
    RELAYON_REQUIRE_FTP_SERVER(plain);
    // This server offers no TLS while mode 2 demands it. The connect must fail before the login,
    // which is checked from both sides: in the client's own log and in the server's.
    auto ftp = client(plain, 2);
    const QString error = ftp->DoConnect(1, false).message;
    EXPECT_TRUE(error.contains(u"TLS"_s)) << error.toStdString();
    ftp->setWriteLogFile(false);
    EXPECT_FALSE(commLog().contains(u"USER"_s)) << "nothing of the login went out in clear";
    EXPECT_FALSE(plain.log().contains(u"USER "_s)) << plain.log().toStdString();

    FtpServerOptions wrongName;
    wrongName.tls = FtpServerTls::Explicit;
    wrongName.certificate = FtpServerCertificate::WrongName;
    FtpTestServer impostor(wrongName);
    RELAYON_REQUIRE_FTP_SERVER(impostor);
    // The authority is known to this client, so the name in the certificate is the only thing
    // wrong.
    auto careful = client(impostor, 2);
    const TFtpStatus refused = careful->DoConnect(1, false);
    EXPECT_FALSE(refused.ok()) << "a certificate for another name is refused";
    EXPECT_TRUE(refused.message.contains(u"certificate"_s, Qt::CaseInsensitive));

    FtpServerOptions untrusted;
    untrusted.tls = FtpServerTls::Implicit;
    untrusted.certificate = FtpServerCertificate::Untrusted;
    FtpTestServer stranger(untrusted);
    RELAYON_REQUIRE_FTP_SERVER(stranger);
    // Mode 3 matches the implicit TLS of this server, so the handshake is reached and the unknown
    // authority decides the result.
    EXPECT_FALSE(client(stranger, 3)->DoConnect(1, false).ok()) << "a certificate of an unknown authority is refused";
}

TEST_F(ExtFtpFaults, AWrongKeyPasswordFailsTheConnectWithItsReason)
{
    FtpServerOptions options;
    options.tls = FtpServerTls::Explicit;
    options.requireClientCert = true;
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    const TestPki &pki = server.pki();
    TExtFtp ftp(QString(), pki.caCert(), pki.client().cert, pki.clientKeyEncrypted(), "wrong password");
    TFtpParams par;
    par.Host = server.host();
    par.Port = server.port();
    par.Username = server.user();
    par.SecureMode = 2;
    ftp.ApplyServerSettings(par);
    const TFtpStatus status = ftp.DoConnect(1, false);
    EXPECT_EQ(status.kind, TFtpErrorKind::Tls);
    EXPECT_EQ(status.message, u"Could not load key, check password."_s);
}
