// In active mode the client listens for the server's data connection, and
// any host can connect to that port: only the server may take or give the
// data.

#include "ftp/wire/FtpClient.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/ScriptedFtpServer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::ftp;
using namespace relayon::test;

namespace {

const QByteArray kForged = "-rw-r--r-- 1 owner group 6 Jan 01  2024 forged.exe\r\nFORGED";

// Another host on this machine (all of 127/8 is loopback on Linux): it
// connects to the port a PORT command offers before the server does, sends
// forged data and keeps whatever it is given.
class Stranger {
public:
    explicit Stranger(quint16 port)
    {
        m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        m_connected = ::bind(m_fd.get(), reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
                      && ::connect(m_fd.get(), reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
        if (m_connected)
            m_thread = std::thread([this] { play(); });
    }
    ~Stranger() { received(); }

    bool connected() const { return m_connected; }
    // All it was given, once the client closed the connection.
    QByteArray received()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    void play()
    {
        ::send(m_fd.get(), kForged.constData(), size_t(kForged.size()), MSG_NOSIGNAL);
        ::shutdown(m_fd.get(), SHUT_WR);
        const QDeadlineTimer end(10000);
        char chunk[65536];
        while (!end.hasExpired()) {
            pollfd p{m_fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd.get(), chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            m_received.append(chunk, n);
        }
    }

    ScriptedFd m_fd;
    bool m_connected = false;
    std::thread m_thread;
    QByteArray m_received;
};

// The port of "PORT h1,h2,h3,h4,p1,p2".
std::optional<quint16> offeredPort(const QString &command)
{
    static const QRegularExpression port(u"^PORT \\d+,\\d+,\\d+,\\d+,(\\d+),(\\d+)$"_s);
    const QRegularExpressionMatch m = port.match(command);
    if (!m.hasMatch())
        return std::nullopt;
    return quint16(m.captured(1).toUInt() * 256 + m.captured(2).toUInt());
}

QByteArray release()
{
    QByteArray bytes(512 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

TEST(ActiveMode, OnlyTheServerTakesOrGivesTheData)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QByteArray data = release();
    ASSERT_TRUE(server.putFile(u"release.bin"_s, data));

    TFtpClient client;
    TFtpClientSettings &s = client.settings();
    LogInTo(s, server);
    s.passive = false;
    std::unique_ptr<Stranger> stranger;
    client.onSent = [&](const QString &line) {
        if (const std::optional<quint16> port = offeredPort(line))
            stranger = std::make_unique<Stranger>(*port);
    };
    QStringList remarks;
    client.onStatus = [&](const QString &text) { remarks << text; };
    TFtpStatus status = client.connect();
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    ASSERT_TRUE(client.changeDir(server.remoteDir()).ok());

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    status = client.get(u"release.bin"_s, target);
    ASSERT_TRUE(stranger) << "the client offered no PORT";
    if (!stranger->connected())
        GTEST_SKIP() << "127.0.0.2 cannot be used on this machine";
    EXPECT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(target.data() == data) << "the download has the server's bytes, not the stranger's";
    EXPECT_TRUE(stranger->received().isEmpty());
    EXPECT_TRUE(remarks.filter(u"127.0.0.2"_s).size() == 1) << remarks.join(u'\n').toStdString();

    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    status = client.put(source, u"upload.bin"_s, false);
    EXPECT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(stranger->received().isEmpty()) << "the upload went to the stranger";
    QFile uploaded(server.rootDir() + u"/upload.bin"_s);
    EXPECT_TRUE(uploaded.open(QIODevice::ReadOnly) && uploaded.readAll() == data);

    QStringList lines;
    bool machineReadable = false;
    status = client.listing(lines, machineReadable);
    EXPECT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(lines.filter(u"forged"_s).isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"release.bin"_s).size(), 1);
    client.disconnect();
}
