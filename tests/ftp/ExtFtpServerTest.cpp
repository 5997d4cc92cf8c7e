#include "ftp/ExtFtp.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/TestFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// The same seed gives the same bytes on every run, so a failure can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// A new listing of the current folder holds the file.
bool listed(TExtFtp &ftp, const QString &name)
{
    ftp.InvalidateListing();
    return ftp.GetFileList().ok() && ftp.FileList().find(name) != nullptr;
}

// One row of the table. The last two fields have defaults, so a row names them only when it
// departs from IPv4 and from a server with all its listing commands.
struct ServerCase {
    const char *name;
    FtpServerKind kind;
    FtpServerTls tls;
    bool clientCert;
    bool ipv6 = false;
    bool listOnly = false; // no MLSD: listings come from LIST
};

// Lets GoogleTest name the case in a failure message.
std::ostream &operator<<(std::ostream &os, const ServerCase &c)
{
    return os << c.name;
}

// The client as the program makes it: root certificate, and the client
// certificate with its password-protected key where the server wants one.
std::unique_ptr<TExtFtp> makeClient(const FtpTestServer &server, bool clientCert)
{
    const TestPki &pki = server.pki();
    auto ftp = clientCert ? std::make_unique<TExtFtp>(QString(), pki.caCert(), pki.client().cert,
                                                      pki.clientKeyEncrypted(), pki.keyPassword())
                          : std::make_unique<TExtFtp>(QString(), pki.caCert(), QString(), QString(), QByteArray());
    TFtpParams par;
    par.Host = server.host();
    par.Port = server.port();
    par.Username = server.user();
    par.Password = server.password().toUtf8();
    par.Passive = true;
    par.SecureMode = server.options().tls == FtpServerTls::None ? 0
        : server.options().tls == FtpServerTls::Explicit     ? 2
                                                             : 3;
    par.UseIPv6 = server.options().ipv6;
    par.ConnTimeout = 10000;
    par.ResponseTimeOut = 10000;
    ftp->ApplyServerSettings(par);
    ftp->setPassword(par.Password);
    return ftp;
}

class ExtFtpAgainstServer : public ::testing::TestWithParam<ServerCase> {
protected:
    // GoogleTest calls this once before the first test of the suite, not before every case.
    static void SetUpTestSuite()
    {
        EnsureCoreApp();
    }
};

} // namespace

TEST_P(ExtFtpAgainstServer, DirectoriesTransfersListingsTimesAndRenames)
{
    const ServerCase c = GetParam();
    FtpServerOptions options;
    options.kind = c.kind;
    options.tls = c.tls;
    options.requireClientCert = c.clientCert;
    options.ipv6 = c.ipv6;
    if (c.listOnly)
        options.disabledCommands = {u"MLSD"_s};
    FtpTestServer server(options);
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"marker.txt"_s, "m"));
    auto ftp = makeClient(server, c.clientCert);
    QTemporaryDir logDir;
    ftp->setLogname(logDir.filePath(u"FtpLog.txt"_s));
    ftp->setWriteLogFile(true);

    const TFtpStatus connected = ftp->DoConnect(1, true);
    ASSERT_TRUE(connected.ok()) << connected.message.toStdString() << server.log().toStdString();
    const TFtpStatus entered = ftp->ChangeToDir(server.remoteDir());
    ASSERT_TRUE(entered.ok()) << entered.message.toStdString();
    EXPECT_TRUE(listed(*ftp, u"marker.txt"_s)) << "in the server's folder";

    const TFtpStatus made = ftp->ForceDir(u"a/b/c"_s);
    ASSERT_TRUE(made.ok()) << made.message.toStdString();
    EXPECT_TRUE(QFileInfo(server.rootDir() + u"/a/b/c"_s).isDir());
    EXPECT_TRUE(ftp->ChangeToDir(server.remoteDir()).ok());
    EXPECT_TRUE(listed(*ftp, u"marker.txt"_s)) << "back in the server's folder";
    ASSERT_TRUE(ftp->ForceDir(u"a/b/c"_s).ok()) << "a folder that is there is entered";

    // Upload, byte-identical on the server; download again.
    const QByteArray payload = randomBytes(3 * 1024 * 1024 + 123, 7);
    QBuffer source;
    source.setData(payload);
    source.open(QIODevice::ReadOnly);
    const TFtpStatus sent = ftp->Flush(source, u"Setup 4.7.exe"_s, false);
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    EXPECT_EQ(ReadFile(server.rootDir() + u"/a/b/c/Setup 4.7.exe"_s), payload);
    QBuffer back;
    back.open(QIODevice::ReadWrite);
    ASSERT_TRUE(ftp->Fill(u"Setup 4.7.exe"_s, back).ok());
    EXPECT_EQ(back.data(), payload);

    // Listing, look-ups, and a modification time that comes back.
    for (const char16_t *name : {u"prog-1.2.exe", u"PROG-1.3.EXE", u"prog-2.0.exe"}) {
        QBuffer small;
        small.setData("x");
        small.open(QIODevice::ReadOnly);
        ASSERT_TRUE(ftp->Flush(small, QString::fromUtf16(name), false).ok());
    }
    ASSERT_TRUE(ftp->GetFileList().ok());
    EXPECT_EQ(ftp->FileList().count(), 4);
    EXPECT_EQ(ftp->StoredSize(u"Setup 4.7.exe"_s), payload.size());
    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::LocalTime);
    ASSERT_TRUE(ftp->SetTimeStamp(u"Setup 4.7.exe"_s, stamp, false).ok());
    EXPECT_EQ(QFileInfo(server.rootDir() + u"/a/b/c/Setup 4.7.exe"_s).lastModified(), stamp);
    ftp->InvalidateListing();
    ASSERT_TRUE(ftp->GetFileList().ok());
    // Only machine-readable listings carry the seconds of an older file.
    if (c.kind == FtpServerKind::PyFtpd && !c.listOnly) {
        EXPECT_EQ(ftp->FileList().find(u"Setup 4.7.exe"_s)->modifiedGmt, stamp);
    }

    // As a clean-up picks what it removes: from the listing, by mask.
    int removed = 0;
    const std::vector<TFileList::Entry> entries = ftp->FileList().entries();
    for (const TFileList::Entry &entry : entries)
        if (MatchesFtpMask(u"prog-1.*.exe", entry.name) && ftp->DeleteFile(entry.name, true).ok())
            ++removed;
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/a/b/c/prog-1.2.exe"_s));
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/a/b/c/PROG-1.3.EXE"_s));
    EXPECT_TRUE(QFileInfo::exists(server.rootDir() + u"/a/b/c/prog-2.0.exe"_s));

    ASSERT_TRUE(ftp->RenameFile(u"prog-2.0.exe"_s, u"prog-2.1.exe"_s, true).ok());
    EXPECT_TRUE(listed(*ftp, u"prog-2.1.exe"_s));
    EXPECT_FALSE(listed(*ftp, u"prog-2.0.exe"_s));
    EXPECT_TRUE(ftp->DeleteFile(u"prog-2.1.exe"_s, true).ok());
    EXPECT_FALSE(listed(*ftp, u"prog-2.1.exe"_s));
    ftp->Disconnect();
    ftp->setWriteLogFile(false);

    const QString log = QString::fromLatin1(ReadFile(logDir.filePath(u"FtpLog.txt"_s)));
    EXPECT_TRUE(log.contains(u"PASS xxxxxx"_s));
    EXPECT_FALSE(log.contains(server.password())) << "the password never reaches the log";
}

// Each row is one run of the whole session. The fifth value switches to IPv6 and the sixth takes
// MLSD away; the function at the end turns the row's name into the test name, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Servers, ExtFtpAgainstServer,
    ::testing::Values(ServerCase{"pyftpd_plain", FtpServerKind::PyFtpd, FtpServerTls::None, false},
                      ServerCase{"pyftpd_explicit_tls", FtpServerKind::PyFtpd, FtpServerTls::Explicit, false},
                      ServerCase{"pyftpd_implicit_tls", FtpServerKind::PyFtpd, FtpServerTls::Implicit, false},
                      ServerCase{"pyftpd_client_cert", FtpServerKind::PyFtpd, FtpServerTls::Explicit, true},
                      ServerCase{"pyftpd_ipv6_tls", FtpServerKind::PyFtpd, FtpServerTls::Explicit, false, true},
                      ServerCase{"pyftpd_list_only", FtpServerKind::PyFtpd, FtpServerTls::None, false, false, true},
                      ServerCase{"vsftpd_plain", FtpServerKind::Vsftpd, FtpServerTls::None, false},
                      ServerCase{"vsftpd_explicit_tls", FtpServerKind::Vsftpd, FtpServerTls::Explicit, false},
                      ServerCase{"vsftpd_implicit_tls", FtpServerKind::Vsftpd, FtpServerTls::Implicit, false},
                      ServerCase{"vsftpd_client_cert", FtpServerKind::Vsftpd, FtpServerTls::Explicit, true}),
    [](const ::testing::TestParamInfo<ServerCase> &param) { return std::string(param.param.name); });
