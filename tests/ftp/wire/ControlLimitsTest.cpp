// Servers that send without end or one byte at a time: every reply, the
// greeting and every listing end within their limits of size and time,
// while a file transfer goes on as long as its bytes move.

#include "ftp/wire/FtpClient.h"
#include "ftp/wire/ListingParser.h"
#include "testsupport/ScriptedFtpServer.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::ftp;
using namespace relayon::test;

namespace {

using Play = std::function<void(ScriptedFtpSession &)>;

// A client of the scripted server whose time limits are all `timeoutMs`.
std::unique_ptr<TFtpClient> clientOf(const ScriptedFtpServer &server, int timeoutMs)
{
    auto client = std::make_unique<TFtpClient>();
    TFtpClientSettings &s = client->settings();
    s.login.host = u"127.0.0.1"_s;
    s.login.port = server.port();
    s.login.user = u"me"_s;
    s.login.password = "secret";
    s.connectTimeoutMs = timeoutMs;
    s.readTimeoutMs = timeoutMs;
    s.transferTimeoutMs = timeoutMs;
    return client;
}

// Greets, serves the login and plays `answer` when the command `verb` comes.
ScriptedFtpServer::Script onCommand(const QByteArray &verb, Play answer)
{
    return [verb, answer](ScriptedFtpSession &s) {
        if (s.reply("220 Ready.") && !s.serveUntil(verb).isNull())
            answer(s);
    };
}

// Answers a LIST with a passive data connection that carries `sendData`.
ScriptedFtpServer::Script listing(Play sendData)
{
    return onCommand("PASV", [sendData](ScriptedFtpSession &s) {
        if (!s.reply(s.passive()) || s.serveUntil("LIST").isNull() || !s.reply("150 Listing follows."))
            return;
        if (s.acceptData())
            sendData(s);
        s.closeData();
        s.reply("226 Done.");
    });
}

bool trickleData(ScriptedFtpSession &s, const QByteArray &bytes, int gapMs)
{
    for (char c : bytes)
        if (!s.sendData(QByteArray(1, c)) || !s.pause(gapMs))
            return false;
    return true;
}

const QByteArray kUnixLine = "-rw-r--r-- 1 owner group 5 Jan 01  2024 ";

struct HostileCase {
    const char *what;
    Play play;
    TFtpErrorKind kind;
    int timeoutMs = 1000; // for every time limit of the client
};

} // namespace

TEST(ControlLimits, HostileRepliesEndTheCommand)
{
    const HostileCase cases[] = {
        {"a million empty lines",
         [](ScriptedFtpSession &s) { s.send("257-Here\r\n" + QByteArray("\r\n").repeated(1 << 20) + "257 End\r\n"); },
         TFtpErrorKind::Other},
        {"short lines past the line limit",
         [](ScriptedFtpSession &s) { s.send("257-Here\r\n" + QByteArray("x\r\n").repeated(20000) + "257 End\r\n"); },
         TFtpErrorKind::Other},
        {"a reply one byte at a time",
         [](ScriptedFtpSession &s) { s.trickle("257 \"/\" is the current folder, sent slowly.\r\n", 100); },
         TFtpErrorKind::Timeout},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server(onCommand("PWD", c.play));
        ASSERT_TRUE(server.isListening());
        auto client = clientOf(server, 1000);
        TFtpStatus status = client->connect();
        ASSERT_TRUE(status.ok()) << status.message.toStdString();
        status = client->command(u"PWD"_s);
        EXPECT_EQ(status.kind, c.kind) << status.message.toStdString();
        if (c.kind == TFtpErrorKind::Other) {
            EXPECT_EQ(status.message.toStdString(), "The server's reply is too long.");
        }
    }
}

TEST(ControlLimits, AGreetingThatNeverComesEnds)
{
    const HostileCase cases[] = {
        // Both end after five seconds, so that a client that waits on
        // fails too, by the closed connection.
        {"preliminary replies without end",
         [](ScriptedFtpSession &s) {
             for (int i = 0; i < 250 && s.reply("120 Wait a little.") && s.pause(20); ++i) {
             }
         },
         TFtpErrorKind::Other, 3000},
        {"preliminary replies, each in time, past the connect time-out",
         [](ScriptedFtpSession &s) {
             for (int i = 0; i < 12 && s.reply("120 Wait a little.") && s.pause(400); ++i) {
             }
         },
         TFtpErrorKind::Timeout, 2000},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server(c.play);
        ASSERT_TRUE(server.isListening());
        auto client = clientOf(server, c.timeoutMs);
        const TFtpStatus status = client->connect();
        EXPECT_EQ(status.kind, c.kind) << status.message.toStdString();
        EXPECT_FALSE(client->isConnected());
    }
}

TEST(ControlLimits, ListingsHaveALimitOfSizeAndTime)
{
    const HostileCase cases[] = {
        {"a listing past 64 MiB",
         [](ScriptedFtpSession &s) {
             const QByteArray line = kUnixLine + QByteArray(200, 'n') + "\r\n";
             s.sendData(line.repeated(65 * 1024 * 1024 / line.size() + 1));
         },
         TFtpErrorKind::Other, 15000},
        {"a listing one byte at a time",
         [](ScriptedFtpSession &s) { trickleData(s, kUnixLine + "a-name-sent-slowly.txt\r\n", 100); },
         TFtpErrorKind::Timeout, 500},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server(listing(c.play));
        ASSERT_TRUE(server.isListening());
        auto client = clientOf(server, c.timeoutMs);
        TFtpStatus status = client->connect();
        ASSERT_TRUE(status.ok()) << status.message.toStdString();
        QStringList lines;
        bool machineReadable = false;
        status = client->listing(lines, machineReadable);
        EXPECT_EQ(status.kind, c.kind) << status.message.toStdString();
    }
}

// A listing cut short must not give a piece of a name, and a name with a
// line end inside would become a command of its own when it is deleted.
TEST(ControlLimits, ListingsGiveOnlyWholeCleanNames)
{
    ScriptedFtpServer server(listing([](ScriptedFtpSession &s) {
        s.sendData(kUnixLine + "good.txt\r\n" + kUnixLine + "evil\rDELE good.txt\r\n" + kUnixLine + "tab\there\r\n"
                   + kUnixLine + "Setup-4.7.3.12.exe");
    }));
    ASSERT_TRUE(server.isListening());
    auto client = clientOf(server, 2000);
    TFtpStatus status = client->connect();
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    QStringList lines;
    bool machineReadable = false;
    status = client->listing(lines, machineReadable);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_EQ(lines.size(), 3) << "the line without a line end is dropped";
    QStringList names;
    for (const ListingEntry &e : ParseListing(lines.join(u'\n'), QDate(2024, 6, 1)))
        names << e.name;
    EXPECT_EQ(names.join(u'|').toStdString(), "good.txt");
}

TEST(ControlLimits, FileTransfersEndOnlyWhenTheyStall)
{
    struct Transfer {
        const char *what;
        Play play;
        bool completes;
    } transfers[] = {
        // Longer than a listing may take as a whole, but never quiet for
        // the read time-out.
        {"slow but moving", [](ScriptedFtpSession &s) { trickleData(s, QByteArray(30, 'd'), 150); }, true},
        {"stalled",
         [](ScriptedFtpSession &s) {
             s.sendData(QByteArray(10, 'd'));
             s.pause(3000);
         },
         false},
    };
    for (const Transfer &t : transfers) {
        SCOPED_TRACE(t.what);
        ScriptedFtpServer server(onCommand("PASV", [&t](ScriptedFtpSession &s) {
            if (!s.reply(s.passive()) || s.serveUntil("RETR").isNull() || !s.reply("150 Sending."))
                return;
            if (s.acceptData())
                t.play(s);
            s.closeData();
            s.reply("226 Done.");
        }));
        ASSERT_TRUE(server.isListening());
        auto client = clientOf(server, 1000);
        TFtpStatus status = client->connect();
        ASSERT_TRUE(status.ok()) << status.message.toStdString();
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        status = client->get(u"release.bin"_s, target);
        if (t.completes) {
            EXPECT_TRUE(status.ok()) << status.message.toStdString();
            EXPECT_EQ(target.data(), QByteArray(30, 'd'));
        } else {
            EXPECT_EQ(status.kind, TFtpErrorKind::Timeout) << status.message.toStdString();
        }
    }
}
