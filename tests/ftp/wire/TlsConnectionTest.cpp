// The TLS layer of the FTP client: which protocol versions it speaks, that
// data connections resume the control connection's session under TLS 1.3,
// and that only a real close ends the data of a TLS data connection.

#include "ftp/wire/FtpClient.h"
#include "ftp/wire/TlsContext.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/ScriptedFtpsServer.h"
#include "testsupport/TestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <mutex>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::ftp;
using namespace relayon::test;

namespace {

// The protocol of every handshake the client finished, from OpenSSL's own
// report.
std::mutex g_protocolsMutex;
QStringList g_protocols;

void noteHandshake(const SSL *ssl, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_DONE))
        return;
    const std::lock_guard lock(g_protocolsMutex);
    g_protocols << QString::fromLatin1(SSL_get_version(ssl));
}

class TlsConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::lock_guard lock(g_protocolsMutex);
        g_protocols.clear();
    }

    // A client as the program makes one, trusting the tests' authority.
    void prepare(const QString &host, quint16 port, const QString &user, const QString &password)
    {
        TTlsContext::Config config;
        config.rootCertFile = TestPki::shared().caCert();
        QString error;
        m_context = TTlsContext::create(config, &error);
        ASSERT_TRUE(m_context) << error.toStdString();
        SSL_CTX_set_info_callback(m_context->get(), noteHandshake);
        m_client.setTlsContext(m_context.get());
        TFtpClientSettings &s = m_client.settings();
        s.login.host = host;
        s.login.port = port;
        s.login.user = user;
        s.login.password = password.toUtf8();
        s.tls = TTlsMode::Require;
        s.connectTimeoutMs = 5000;
        s.readTimeoutMs = 5000;
        s.transferTimeoutMs = 5000;
        m_client.onStatus = [this](const QString &text) { m_statuses << text; };
    }

    static QStringList protocols()
    {
        const std::lock_guard lock(g_protocolsMutex);
        return g_protocols;
    }

    std::unique_ptr<TTlsContext> m_context;
    TFtpClient m_client;
    QStringList m_statuses;
};

class TlsAgainstServer : public TlsConnection, public ::testing::WithParamInterface<FtpServerKind> {};

class TlsSessionsAgainstServer
    : public TlsConnection,
      public ::testing::WithParamInterface<std::tuple<FtpServerKind, FtpServerTlsVersion, FtpServerTls>> {};

std::string ServerKindName(FtpServerKind kind)
{
    switch (kind) {
    case FtpServerKind::PyFtpd:
        return "PyFtpd";
    case FtpServerKind::Vsftpd:
        return "Vsftpd";
    case FtpServerKind::ProFtpd:
        return "ProFtpd";
    }
    return "Unknown";
}

} // namespace

// Both servers offer TLS 1.3: the client takes it, and every data connection
// resumes a session the server handed out after a handshake (vsftpd refuses
// a data connection that does not). Both take each session only once, and
// three data connections are more than the sessions the control connection
// gets.
TEST_P(TlsAgainstServer, SpeaksTls13AndDataConnectionsResumeTheSession)
{
    FtpTestServer server({.kind = GetParam(), .tls = FtpServerTls::Explicit});
    RELAYON_REQUIRE_FTP_SERVER(server);
    prepare(server.host(), server.port(), server.user(), server.password());
    ASSERT_TRUE(m_client.connect().ok()) << server.log().toStdString();
    ASSERT_TRUE(m_client.changeDir(server.remoteDir()).ok());

    const QByteArray data(300000, 'r');
    QBuffer upload;
    upload.setData(data);
    upload.open(QIODevice::ReadOnly);
    const TFtpStatus put = m_client.put(upload, u"up.bin"_s, false);
    EXPECT_TRUE(put.ok()) << put.message.toStdString() << server.log().toStdString();
    QStringList lines;
    bool machineReadable = false;
    const TFtpStatus listed = m_client.listing(lines, machineReadable);
    EXPECT_TRUE(listed.ok()) << listed.message.toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(u"up.bin"_s)) << lines.join(u'\n').toStdString();
    QBuffer download;
    download.open(QIODevice::WriteOnly);
    EXPECT_TRUE(m_client.get(u"up.bin"_s, download).ok());
    EXPECT_EQ(download.data(), data);
    m_client.disconnect();

    const QStringList seen = protocols();
    EXPECT_GE(seen.size(), 4) << "the control connection and three data connections";
    EXPECT_EQ(seen.filter(u"TLSv1.3"_s).size(), seen.size()) << seen.join(u' ').toStdString();
    EXPECT_TRUE(m_statuses.filter(u"did not resume"_s).isEmpty()) << m_statuses.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsAgainstServer,
                         ::testing::Values(FtpServerKind::PyFtpd, FtpServerKind::Vsftpd, FtpServerKind::ProFtpd),
                         [](const ::testing::TestParamInfo<FtpServerKind> &p) { return ServerKindName(p.param); });

// Every server kind, held to one TLS version, over one control connection:
// many uploads in a row (ProFTPD hands out no session on a resumed upload and
// takes each only once, so the sessions run out), then listings and
// downloads in turn. Every transfer must work and bring the bytes it moved.
TEST_P(TlsSessionsAgainstServer, ManyTransfersOverOneControlConnection)
{
    const auto [kind, version, mode] = GetParam();
    FtpServerOptions options{.kind = kind, .tls = mode, .tlsVersion = version};
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    prepare(server.host(), server.port(), server.user(), server.password());
    if (mode == FtpServerTls::Implicit)
        m_client.settings().tls = TTlsMode::Implicit;
    const TFtpStatus connected = m_client.connect();
    ASSERT_TRUE(connected.ok()) << connected.message.toStdString() << server.log().toStdString();
    ASSERT_TRUE(m_client.changeDir(server.remoteDir()).ok());

    QStringList before;
    bool machineReadable = false;
    ASSERT_TRUE(m_client.listing(before, machineReadable).ok());
    constexpr int kFiles = 6;
    // Small files as well as large ones: a small upload is over before the
    // server's tickets are read.
    auto content = [](int i) { return QByteArray(i % 2 ? 100000 + i * 4099 : 40 + i, char('a' + i)); };
    for (int i = 0; i < kFiles; ++i) {
        QBuffer upload;
        upload.setData(content(i));
        upload.open(QIODevice::ReadOnly);
        const TFtpStatus put = m_client.put(upload, u"file%1.bin"_s.arg(i), false);
        EXPECT_TRUE(put.ok()) << i << ": " << put.message.toStdString() << "\n" << m_statuses.join(u'\n').toStdString();
    }
    for (int i = 0; i < kFiles; ++i) {
        QStringList lines;
        const TFtpStatus listed = m_client.listing(lines, machineReadable);
        EXPECT_TRUE(listed.ok() && lines.join(u'\n').contains(u"file%1.bin"_s.arg(kFiles - 1)))
            << listed.message.toStdString();
        QBuffer download;
        download.open(QIODevice::WriteOnly);
        const TFtpStatus got = m_client.get(u"file%1.bin"_s.arg(i), download);
        EXPECT_TRUE(got.ok()) << i << ": " << got.message.toStdString();
        EXPECT_TRUE(download.data() == content(i)) << i;
        EXPECT_EQ(ReadFile(server.rootDir() + u"/file%1.bin"_s.arg(i)), content(i)) << i;
    }
    m_client.disconnect();

    const QStringList seen = protocols();
    const QString expected = version == FtpServerTlsVersion::Tls12 ? u"TLSv1.2"_s : u"TLSv1.3"_s;
    EXPECT_EQ(seen.filter(expected).size(), seen.size()) << seen.join(u' ').toStdString();
    EXPECT_GE(seen.size(), 2 + 3 * kFiles) << "the control connection and every data connection";
    // Only ProFTPD under TLS 1.3 runs out of sessions; a refused data
    // connection is named in the log, as is the second try.
    const QStringList refused = m_statuses.filter(u"The data connection did not resume"_s);
    const QStringList retried = m_statuses.filter(u"trying once more"_s);
    if (kind == FtpServerKind::ProFtpd && version == FtpServerTlsVersion::Tls13) {
        EXPECT_FALSE(retried.isEmpty()) << m_statuses.join(u'\n').toStdString();
    } else {
        EXPECT_TRUE(refused.isEmpty()) << m_statuses.join(u'\n').toStdString();
    }
    EXPECT_EQ(retried.size(), refused.size()) << m_statuses.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsSessionsAgainstServer,
    ::testing::Combine(::testing::Values(FtpServerKind::PyFtpd, FtpServerKind::Vsftpd, FtpServerKind::ProFtpd),
                       ::testing::Values(FtpServerTlsVersion::Tls12, FtpServerTlsVersion::Tls13),
                       ::testing::Values(FtpServerTls::Explicit, FtpServerTls::Implicit)),
    [](const ::testing::TestParamInfo<TlsSessionsAgainstServer::ParamType> &p) {
        return ServerKindName(std::get<0>(p.param))
               + (std::get<1>(p.param) == FtpServerTlsVersion::Tls12 ? "_Tls12" : "_Tls13")
               + (std::get<2>(p.param) == FtpServerTls::Implicit ? "_Implicit" : "_Explicit");
    });

// A server that cannot go beyond TLS 1.0 or 1.1 gets no login, even where
// the system's policy would still allow those versions (security level 0).
TEST_F(TlsConnection, ServerLimitedToTls10Or11IsRefused)
{
    for (const int version : {TLS1_VERSION, TLS1_1_VERSION}) {
        SCOPED_TRACE(version);
        ScriptedFtpsServer server({.minVersion = TLS1_VERSION, .maxVersion = version});
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        prepare(server.host(), server.port(), u"user"_s, u"secret"_s);
        SSL_CTX_set_security_level(m_context->get(), 0);

        const TFtpStatus status = m_client.connect();
        EXPECT_EQ(status.kind, TFtpErrorKind::Tls) << status.message.toStdString();
        m_client.disconnect();
        EXPECT_TRUE(server.record().filter(u"USER"_s).isEmpty()) << server.record().join(u'\n').toStdString();
    }
}

// How a TLS data connection ends decides whether its data is complete: a
// close (with or without close_notify) is the end, a record that fails its
// integrity check is a failed transfer, for listings and downloads alike.
TEST_F(TlsConnection, OnlyACloseEndsTheDataOfATlsDataConnection)
{
    struct Case {
        const char *name;
        TlsDataEnd end;
        bool download;
        bool complete;
    };
    const QByteArray data = "-rw-r--r-- 1 ftp ftp 5 Jan 01 12:00 a.txt\r\n"
                            "-rw-r--r-- 1 ftp ftp 7 Jan 01 12:00 b.txt\r\n";
    for (const Case &c : {Case{"listing, forged record", TlsDataEnd::ForgedRecord, false, false},
                          Case{"download, forged record", TlsDataEnd::ForgedRecord, true, false},
                          Case{"listing, close_notify", TlsDataEnd::CloseNotify, false, true},
                          Case{"download, close_notify", TlsDataEnd::CloseNotify, true, true},
                          Case{"download, TCP close", TlsDataEnd::TcpClose, true, true}}) {
        SCOPED_TRACE(c.name);
        ScriptedFtpsServer server({.data = data, .end = c.end});
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        prepare(server.host(), server.port(), u"user"_s, u"secret"_s);
        const TFtpStatus connected = m_client.connect();
        ASSERT_TRUE(connected.ok()) << connected.message.toStdString();

        TFtpStatus status;
        QByteArray got;
        if (c.download) {
            QBuffer target;
            target.open(QIODevice::WriteOnly);
            status = m_client.get(u"a.txt"_s, target);
            got = target.data();
        } else {
            QStringList lines;
            bool machineReadable = false;
            status = m_client.listing(lines, machineReadable);
            got = lines.join(u"\r\n"_s).toLatin1() + "\r\n";
        }
        EXPECT_EQ(status.ok(), c.complete) << status.message.toStdString();
        if (c.complete) {
            EXPECT_EQ(got, data);
        }
        m_client.disconnect();
    }
}

// A name that cannot be set up for the certificate check (SNI allows 255
// bytes) ends the connection before a byte is sent, instead of leaving the
// server's certificate unchecked.
TEST_F(TlsConnection, HostNameThatCannotBeCheckedEndsTheConnection)
{
    ScriptedFtpsServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    prepare(server.host(), server.port(), u"user"_s, u"secret"_s);
    TSocket socket;
    ASSERT_TRUE(socket.connectTo(server.host(), server.port(), false, 5000).ok());
    TTlsStream::Options options;
    options.hostName = QString(300, u'a') + u".example"_s;

    TFtpStatus status;
    EXPECT_FALSE(TTlsStream::handshake(std::move(socket), *m_context, options, 5000, status));
    EXPECT_EQ(status.kind, TFtpErrorKind::Tls);
    EXPECT_TRUE(status.message.contains(u"host name"_s)) << status.message.toStdString();
}

// The server hangs up the control connection while the client is idle. The
// next command fails, and the program goes on: OpenSSL answers the close with
// an alert on a connection that the command's own bytes have reset, and that
// write must not end the program with SIGPIPE.
TEST_F(TlsConnection, ServerThatHangsUpFailsTheNextCommand)
{
    ScriptedFtpsServer server({.hangUpAfter = "PWD"});
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    prepare(server.host(), server.port(), u"user"_s, u"secret"_s);
    const TFtpStatus connected = m_client.connect();
    ASSERT_TRUE(connected.ok()) << connected.message.toStdString();
    QString dir;
    ASSERT_TRUE(m_client.currentDir(dir).ok());
    QThread::msleep(100);

    const TFtpStatus status = m_client.command(u"NOOP"_s);
    EXPECT_TRUE(status.brokenConnection()) << status.message.toStdString();
    m_client.disconnect();
}
