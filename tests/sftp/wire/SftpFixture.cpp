#include "SftpFixture.h"

#include <QDir>
#include <QFile>

namespace relayon::test {

using namespace sftp;

void SftpFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(root()));
}

void SftpFixture::TearDown()
{
    m_client.reset();
    m_peer.stop();
}

QString SftpFixture::serverLog() const
{
    return QString::fromUtf8(ReadWhole(m_dir.filePath(QStringLiteral("peer.log"))));
}

TSftpStatus SftpFixture::startPeer(const QStringList &command, const TSftpClientSettings &settings)
{
    if (!m_peer.start(command, m_dir.filePath(QStringLiteral("peer.log"))))
        return TSftpStatus::fail(TSftpErrorKind::Local, QStringLiteral("cannot start ") + command.first());
    m_client = std::make_unique<TSftpWireClient>(m_peer.takeToPeer(), m_peer.takeFromPeer());
    m_client->settings() = settings;
    return m_client->start();
}

TSftpStatus SftpFixture::startServer(const QStringList &arguments, const TSftpClientSettings &settings)
{
    QStringList command{QString::fromLatin1(kSftpServerProgram), QStringLiteral("-e"), QStringLiteral("-d"), root()};
    return startPeer(command + arguments, settings);
}

TSftpStatus SftpFixture::startScriptedPeer(const QStringList &mode, const TSftpClientSettings &settings)
{
    const QString script = QStringLiteral(RELAYON_TESTS_DIR "/sftp/wire/ScriptedSftpPeer.py");
    return startPeer(QStringList{QStringLiteral("/usr/bin/python3"), script} + mode, settings);
}

QByteArray ReadWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray PatternBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

::testing::AssertionResult IsOk(const TSftpStatus &status)
{
    if (status.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kind " << int(status.kind) << " fx " << status.fxCode << ": "
                                         << status.message.toStdString();
}

} // namespace relayon::test
