// A server may have only the extended data port commands: EPSV without
// PASV, EPRT without PORT. The client then uses them on IPv4 as well, and
// asks the refused command once per connection, not on every transfer.

#include "ftp/wire/FtpClient.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::ftp;
using namespace relayon::test;

namespace {

struct RefusedCase {
    const char *name;
    bool passive;
    const char *refused;
    const char *used;
};

std::ostream &operator<<(std::ostream &os, const RefusedCase &c)
{
    return os << c.name;
}

qsizetype sentCount(const QStringList &sent, const char *command)
{
    return sent.filter(QRegularExpression(u"^"_s + QLatin1StringView(command) + u"\\b"_s)).size();
}

class DataPortFallback : public ::testing::TestWithParam<RefusedCase> {};

} // namespace

TEST_P(DataPortFallback, TransfersUseTheExtendedCommandOnceTheOtherIsRefused)
{
    const RefusedCase c = GetParam();
    FtpTestServer server({.disabledCommands = {QString::fromLatin1(c.refused)}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    TFtpClient client;
    TFtpClientSettings &s = client.settings();
    LogInTo(s, server);
    s.passive = c.passive;
    QStringList sent;
    client.onSent = [&](const QString &line) { sent << line; };
    ASSERT_TRUE(client.connect().ok());
    ASSERT_TRUE(client.changeDir(server.remoteDir()).ok());

    const QByteArray data(100000, 'R');
    for (const QString &name : {u"one.bin"_s, u"two.bin"_s}) {
        QBuffer source;
        source.setData(data);
        source.open(QIODevice::ReadOnly);
        const TFtpStatus status = client.put(source, name, false);
        ASSERT_TRUE(status.ok()) << status.message.toStdString() << server.log().toStdString();
        QFile stored(server.rootDir() + u'/' + name);
        EXPECT_TRUE(stored.open(QIODevice::ReadOnly) && stored.readAll() == data) << name.toStdString();
    }
    QStringList lines;
    bool machineReadable = false;
    ASSERT_TRUE(client.listing(lines, machineReadable).ok());
    EXPECT_EQ(lines.filter(u".bin"_s).size(), 2);
    client.disconnect();

    EXPECT_EQ(sentCount(sent, c.refused), 1) << sent.join(u'\n').toStdString();
    EXPECT_EQ(sentCount(sent, c.used), 3) << sent.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Refusals, DataPortFallback,
                         ::testing::Values(RefusedCase{"pasv_refused", true, "PASV", "EPSV"},
                                           RefusedCase{"port_refused", false, "PORT", "EPRT"}),
                         [](const ::testing::TestParamInfo<RefusedCase> &param) { return std::string(param.param.name); });
