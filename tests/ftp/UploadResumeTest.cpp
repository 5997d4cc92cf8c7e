// Uploads cut by a broken connection go on after the reconnect from what
// the server holds, where the server can restart a stream. The fault proxy
// (tests/servers/fault_proxy.py) cuts the connections and counts the bytes
// the client sent.

#include "ftp/ExtFtp.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// 16 MiB, or 16,777,216 bytes. The size is a multiple of four, which payload() relies on to fill
// the buffer completely.
constexpr qint64 kSize = 16 * 1024 * 1024;

// The fixed seed gives the same bytes on each call. Random content has no repeating pattern, so a
// part stored at the wrong offset after a resume shows up in the comparison.
QByteArray payload()
{
    // The buffer may start uninitialized because the next lines overwrite it in 32-bit words:
    // 16,777,216 / 4 leaves no tail of unset bytes.
    QByteArray bytes(kSize, Qt::Uninitialized);
    QRandomGenerator gen(19);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

class UploadResume : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }

    std::unique_ptr<TExtFtp> client(const FtpTestServer &server, const FaultProxy &proxy, int responseTimeOut = 0)
    {
        auto ftp = std::make_unique<TExtFtp>();
        TFtpParams par = ClientParamsFor(server, proxy.host(), proxy.port());
        if (responseTimeOut > 0)
            par.ResponseTimeOut = responseTimeOut;
        ftp->ApplyServerSettings(par);
        ftp->setPassword(server.password().toUtf8());
        ftp->setLogname(m_logDir.filePath(u"FtpLog.txt"_s));
        ftp->setWriteLogFile(true);
        return ftp;
    }

    // Reads the file anew on each call. A log that cannot be opened comes back as an empty string.
    QString commLog() const
    {
        QFile f(m_logDir.filePath(u"FtpLog.txt"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Looks into the server's folder on disk, so the check depends on neither the FTP client nor
    // the proxy. A missing file gives an empty array.
    static QByteArray stored(const FtpTestServer &server, const QString &name)
    {
        QFile f(server.rootDir() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_logDir;
};

} // namespace

TEST_F(UploadResume, CutUploadGoesOnFromWhatTheServerHolds)
{
    // The two flags are separate because a resume can happen without REST: a server that answers
    // it with 502 still gets only the missing rest, sent by APPE. Where REST is disabled
    // altogether, the whole file is sent again.
    struct Case {
        const char *name;
        FtpServerOptions server;
        ProxyCut cut;
        bool resumes;    // after the cut only what the server lacks is sent
        bool appends;    // by APPE, REST being refused
    };
    const Case cases[] = {
        {"vsftpd, both connections cut", {.kind = FtpServerKind::Vsftpd}, ProxyCut::Both, true, false},
        {"vsftpd, control connection cut", {.kind = FtpServerKind::Vsftpd}, ProxyCut::Control, true, false},
        {"pyftpdlib, both connections cut", {}, ProxyCut::Both, true, false},
        {"pyftpdlib refusing REST", {.faults = {.failReplies = {u"REST:502"_s}}}, ProxyCut::Both, true, true},
        {"pyftpdlib without REST STREAM", {.disabledCommands = {u"REST"_s}}, ProxyCut::Both, false, false},
    };
    const QByteArray data = payload();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server(c.server);
        RELAYON_REQUIRE_FTP_SERVER(server);
        // The cut comes after 15,099,494 bytes, late enough that a resumed and a repeated upload
        // differ clearly in the bytes sent.
        FaultProxy proxy({.targetPort = server.port(), .cut = c.cut, .afterDataBytes = kSize * 9 / 10});
        RELAYON_REQUIRE_PROXY(proxy);
        // The cases share one log file. A "Resuming" or "APPE" line left by the previous case
        // would otherwise count for this one.
        QFile::remove(m_logDir.filePath(u"FtpLog.txt"_s));
        auto ftp = client(server, proxy);
        ASSERT_TRUE(ftp->DoConnect(1, false).ok());
        ASSERT_TRUE(ftp->ChangeToDir(server.remoteDir()).ok());
        // Starts at -1 so that a callback that is never called fails the final check.
        qint64 lastProgress = -1;
        qint64 mostProgress = 0;
        // The maximum is kept besides the last value because an overshoot that is corrected later
        // would not show in the last value.
        ftp->setOnWork([&](qint64 bytes) {
            lastProgress = bytes;
            mostProgress = qMax(mostProgress, bytes);
        });
        QBuffer source;
        source.setData(data);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));

        // This one call spans the cut, the reconnect and the rest of the upload, so an ok status
        // means that the client recovered by itself.
        const TFtpStatus sent = ftp->Flush(source, u"Setup-2.0.exe"_s, false);
        ASSERT_TRUE(sent.ok()) << sent.message.toStdString() << "\n" << commLog().toStdString();
        // Without a cut, an undisturbed upload would also pass the ratio check of the resuming
        // cases.
        EXPECT_TRUE(proxy.log().contains(u"cut "_s)) << proxy.log().toStdString();
        const QByteArray held = stored(server, u"Setup-2.0.exe"_s);
        // Serves the failure message only. If one side is a start of the other, it ends at the
        // shorter length.
        qsizetype firstDiff = 0;
        while (firstDiff < qMin(held.size(), data.size()) && held[firstDiff] == data[firstDiff])
            ++firstDiff;
        // Compared inside EXPECT_TRUE so that a failure does not print 16 MiB of bytes.
        EXPECT_TRUE(held == data) << "the server holds other bytes: " << held.size() << " of " << kSize << " from "
                                  << firstDiff << "\n"
                                  << commLog().toStdString() << proxy.log().toStdString();
        // A resumed upload sends the file about once, a ratio near 1.0. A repeated one sends the
        // first nine tenths and then the whole file, near 1.9. The limits 1.5 and 1.8 leave room
        // for bytes in flight at the cut.
        const double ratio = double(proxy.uploadedBytes()) / double(kSize);
        if (c.resumes) {
            EXPECT_LT(ratio, 1.5) << proxy.log().toStdString();
            EXPECT_TRUE(commLog().contains(u"Resuming Setup-2.0.exe at "_s)) << commLog().toStdString();
        } else {
            EXPECT_GT(ratio, 1.8) << proxy.log().toStdString();
            EXPECT_FALSE(commLog().contains(u"Resuming"_s)) << commLog().toStdString();
        }
        EXPECT_EQ(commLog().contains(u"APPE Setup-2.0.exe"_s), c.appends) << commLog().toStdString();
        // Progress ends at the size of the file, with no byte counted twice.
        EXPECT_EQ(lastProgress, kSize);
        EXPECT_LE(mostProgress, kSize);
    }
}

// A connection lost before the server took the upload leaves a file of
// that name that is not a start of this one: it is replaced, never
// continued.
TEST_F(UploadResume, FileOfAnotherUploadIsReplacedWhole)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"Setup-2.0.exe"_s, QByteArray(1024 * 1024, 'x')));
    // The first passive reply comes too late: the upload's first attempt
    // ends before its STOR.
    FaultProxy proxy({.targetPort = server.port(), .delayReplyMatching = u"^227 "_s, .delaySeconds = 6});
    RELAYON_REQUIRE_PROXY(proxy);
    auto ftp = client(server, proxy, 2000);
    ASSERT_TRUE(ftp->DoConnect(1, false).ok());
    ASSERT_TRUE(ftp->ChangeToDir(server.remoteDir()).ok());
    const QByteArray data = payload().left(2 * 1024 * 1024);
    QBuffer source;
    source.setData(data);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));

    const TFtpStatus sent = ftp->Flush(source, u"Setup-2.0.exe"_s, false);
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString() << "\n" << commLog().toStdString();
    EXPECT_TRUE(stored(server, u"Setup-2.0.exe"_s) == data);
    EXPECT_FALSE(commLog().contains(u"Resuming"_s)) << commLog().toStdString();
}
