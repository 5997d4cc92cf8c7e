// Uploads with several writes in flight, to sftp-server and to a peer that
// holds its answers back; a server that dies, stops, or is cancelled.

#include "SftpFixture.h"

#include "testsupport/SmallFileSystem.h"

#include <QElapsedTimer>
#include <QFile>

#include <signal.h>

#include <atomic>
#include <thread>

using namespace relayon;
using namespace relayon::sftp;
using namespace relayon::test;

namespace {

class SftpUploadTest : public SftpFixture {
protected:
    // A local file of `size` pattern bytes, open for reading.
    void makeSource(QFile &file, qint64 size)
    {
        file.setFileName(scratch(QStringLiteral("source.bin")));
        WriteWhole(file.fileName(), PatternBytes(size));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    }
};

TEST_F(SftpUploadTest, EverySizeArrivesWholeAndProgressEndsAtIt)
{
    ASSERT_TRUE(IsOk(startServer()));
    const quint32 chunk = m_client->writeLength();
    const qint64 sizes[] = {0, 1, 4095, chunk - 1, chunk, chunk + 1, 3 * qint64(chunk) + 17, 20LL * 1024 * 1024 + 3};
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        QFile source;
        makeSource(source, size);
        qint64 last = 0;
        int calls = 0;
        TSftpUploadOptions options;
        options.onProgress = [&](qint64 bytes) {
            EXPECT_GT(bytes, last);
            last = bytes;
            ++calls;
        };
        const QString target = remote(QStringLiteral("up-%1").arg(size));
        ASSERT_TRUE(IsOk(m_client->upload(source, target, options)));
        EXPECT_EQ(last, size);
        EXPECT_EQ(calls, (size + chunk - 1) / chunk);
        EXPECT_TRUE(ReadWhole(target) == PatternBytes(size));
    }
}

TEST_F(SftpUploadTest, AnUploadReplacesALongerFile)
{
    ASSERT_TRUE(IsOk(startServer()));
    WriteWhole(remote(QStringLiteral("f")), QByteArray(100000, 'z'));
    QFile source;
    makeSource(source, 10);
    ASSERT_TRUE(IsOk(m_client->upload(source, remote(QStringLiteral("f")), {})));
    EXPECT_EQ(ReadWhole(remote(QStringLiteral("f"))), PatternBytes(10));
}

TEST_F(SftpUploadTest, ResumeWritesTheRestAfterWhatTheServerHolds)
{
    ASSERT_TRUE(IsOk(startServer()));
    const qint64 size = 5 * 1024 * 1024 + 11;
    const QByteArray whole = PatternBytes(size);
    for (const qint64 held : {qint64(1), qint64(32768), qint64(1000001), size}) {
        SCOPED_TRACE(held);
        const QString target = remote(QStringLiteral("resume-%1").arg(held));
        WriteWhole(target, whole.left(held));
        QFile source;
        makeSource(source, size);
        ASSERT_TRUE(source.seek(held));
        qint64 acknowledged = 0;
        TSftpUploadOptions options;
        options.remoteOffset = quint64(held);
        options.onProgress = [&](qint64 bytes) { acknowledged = bytes; };
        ASSERT_TRUE(IsOk(m_client->upload(source, target, options)));
        EXPECT_EQ(acknowledged, size - held);
        EXPECT_TRUE(ReadWhole(target) == whole);
    }
}

// The peer answers when 16 writes are there, last first: an upload that
// waited for each answer before the next write would never have 16 out,
// and one that matched answers by their order would count wrong.
TEST_F(SftpUploadTest, ManyWritesAreInFlightAndAnswersMatchByRequestId)
{
    const QString received = scratch(QStringLiteral("received"));
    ASSERT_TRUE(IsOk(startScriptedPeer({QStringLiteral("batch"), QStringLiteral("16"), received})));
    EXPECT_FALSE(m_client->limits().has_value());
    EXPECT_EQ(m_client->writeLength(), 32u * 1024);
    QFile source;
    makeSource(source, 64 * 32 * 1024 + 5);
    qint64 last = 0;
    TSftpUploadOptions options;
    options.onProgress = [&](qint64 bytes) { last = bytes; };
    ASSERT_TRUE(IsOk(m_client->upload(source, QStringLiteral("/x"), options)));
    EXPECT_EQ(last, source.size());
    EXPECT_TRUE(ReadWhole(received) == PatternBytes(source.size()));
    EXPECT_EQ(ReadWhole(received + QStringLiteral(".most")), "16");
}

TEST_F(SftpUploadTest, AServerRefusingTheFileGivesItsCodeAndText)
{
    ASSERT_TRUE(IsOk(startServer()));
    QFile source;
    makeSource(source, 100);
    const TSftpStatus status = m_client->upload(source, remote(QStringLiteral("no/such/folder/f")), {});
    EXPECT_EQ(status.kind, TSftpErrorKind::Refused);
    EXPECT_EQ(status.fxCode, fx::NoSuchFile);
    EXPECT_FALSE(status.message.isEmpty());
    EXPECT_TRUE(m_client->isOpen());
}

// The server's disk fills while many writes are in flight: the first
// refusal is the result, the answers to the rest are still taken in, and
// the session stays usable (the partial file can be removed).
TEST_F(SftpUploadTest, AWriteRefusedMidUploadEndsItWithTheServersCode)
{
    SmallFileSystem disk(2 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.reason().toStdString();
    ASSERT_TRUE(IsOk(startServer({QStringLiteral("-d"), disk.path()})));
    QFile source;
    makeSource(source, 16 * 1024 * 1024);
    qint64 acknowledged = 0;
    TSftpUploadOptions options;
    options.onProgress = [&](qint64 bytes) { acknowledged = bytes; };
    const QString target = disk.path() + QStringLiteral("/big");
    const TSftpStatus status = m_client->upload(source, target, options);
    EXPECT_EQ(status.kind, TSftpErrorKind::Refused);
    EXPECT_EQ(status.fxCode, fx::Failure);
    EXPECT_LT(acknowledged, 2 * 1024 * 1024);
    EXPECT_TRUE(m_client->isOpen());
    EXPECT_TRUE(IsOk(m_client->remove(target)));
}

// The stream itself fails: the server is killed, stopped, or the user
// cancels while the server is stopped. Each ends the upload with its kind,
// promptly.
TEST_F(SftpUploadTest, AServerThatDiesStopsOrIsCancelledEndsTheUploadPromptly)
{
    struct {
        const char *name;
        int signal;
        int timeoutMs;
        bool cancel;
        TSftpErrorKind expected;
        qint64 withinMs;
    } const rows[] = {
        {"killed", SIGKILL, 60000, false, TSftpErrorKind::Broken, 5000},
        {"stopped", SIGSTOP, 1500, false, TSftpErrorKind::Timeout, 4000},
        {"cancelled", SIGSTOP, 60000, true, TSftpErrorKind::Cancelled, 1000},
    };
    QFile source;
    makeSource(source, 64LL * 1024 * 1024);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TSftpClientSettings settings;
        settings.requestTimeoutMs = row.timeoutMs;
        ASSERT_TRUE(IsOk(startServer({}, settings)));
        std::atomic<bool> cancel = false;
        std::thread canceller;
        m_client->setHooks({[&] { return cancel.load(); }, {}});
        QElapsedTimer sinceFault;
        TSftpUploadOptions options;
        options.onProgress = [&](qint64 bytes) {
            if (bytes >= 4 * 1024 * 1024 && !sinceFault.isValid()) {
                m_peer.signal(row.signal);
                sinceFault.start();
                if (row.cancel) {
                    canceller = std::thread([&cancel] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        cancel = true;
                    });
                }
            }
        };
        ASSERT_TRUE(source.seek(0));
        const TSftpStatus status = m_client->upload(source, remote(QStringLiteral("big")), options);
        const qint64 tookMs = sinceFault.elapsed() - (row.cancel ? 300 : 0);
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ(status.kind, row.expected) << status.message.toStdString();
        EXPECT_LT(tookMs, row.withinMs);
        EXPECT_FALSE(m_client->isOpen());
        QString resolved;
        EXPECT_EQ(m_client->realPath(root(), resolved).kind, row.expected);
        m_peer.signal(SIGCONT);
        m_client.reset();
        m_peer.stop();
    }
}

} // namespace
