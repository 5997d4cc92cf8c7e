// Input made to hurt: what the fuzz targets (fuzz/) found or showed, kept
// as tests that run in every build, beside the corpora they replay.

#include "ftp/wire/ControlConnection.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::ftp;

namespace {

// A count near the largest integer used to make the loader read that many
// (missing) sections, for hours; the entries that are there still load.
TEST(HostileTaskFile, HugeListCountsLoadTheSectionsThatAreThere)
{
    // Index 2147483646 is the last one a count of 2147483647 admits, so this section sits at the
    // very edge of the range. It also stands before Ftp002 in the text, which shows that the
    // loaded order comes from the number and not from the position. Section numbers are padded to
    // three digits and grow longer only when they need to.
    const TIniFile ini = TIniFile::fromText(u"[Global]\n"
                                            "FtpCount=2147483647\nFileCount=2147483647\nDirCount=2147483647\n"
                                            "FtpTargetCount=2147483647\nWWWTargetCount=2147483647\n"
                                            "[Ftp2147483646]\nHost=ftp.example.org\nUsername=me\n"
                                            "[Ftp002]\nHost=second.example.org\nUsername=me\n"
                                            "[Files7]\nName=not/an/index.txt\n"
                                            "[Directory000]\nName=/srv/releases\n"
                                            "[FtpTarget000]\nFtpConnection=2\n"
                                            "[WWWTarget001]\nTemplate=/web/page.htt\nFtpConnection=2\n"_s);
    CopyTask task;
    LoadTaskFromIni(task, ini, u"/tasks"_s);
    ASSERT_EQ(task.FtpServers.size(), 2u);
    EXPECT_EQ(task.FtpServers[0].FtpPar.Host, u"second.example.org"_s) << "in the order of the indexes";
    // The ID is the section's number, not its place in the list: Ftp002 is element 0 but keeps ID
    // 2, the number that FtpConnection=2 in the target and the page refers to.
    EXPECT_EQ(task.FtpServers[0].ID, 2);
    EXPECT_EQ(task.FtpServers[1].ID, 2147483646);
    EXPECT_TRUE(task.AdditionalFiles.empty()) << "Files7 is not the section of index 7 (Files007)";
    ASSERT_EQ(task.TargetDirs.size(), 1u);
    EXPECT_EQ(task.FtpTargets.size(), 1u);
    EXPECT_EQ(task.HtmlPages.size(), 1u);
}

// The counterpart of the huge counts: a section that exists but lies beyond its count is not
// loaded. FtpCount=1 admits index 0 alone, so Ftp001 is left out, and a negative count admits
// nothing, even though Directory000 is there.
TEST(HostileTaskFile, CountsStillLimitWhatIsRead)
{
    const TIniFile ini = TIniFile::fromText(u"[Global]\nFtpCount=1\nDirCount=-5\n"
                                            "[Ftp000]\nHost=a\nUsername=me\n[Ftp001]\nHost=b\nUsername=me\n"
                                            "[Directory000]\nName=/srv\n"_s);
    CopyTask task;
    LoadTaskFromIni(task, ini, u"/tasks"_s);
    ASSERT_EQ(task.FtpServers.size(), 1u);
    EXPECT_EQ(task.FtpServers[0].FtpPar.Host, u"a"_s);
    EXPECT_TRUE(task.TargetDirs.empty());
}

// "\\" in a relative path of a task file stands for "/" (files made on
// Windows); a Linux file name that holds one must still come back as it was.
TEST(HostileTaskFile, PathsWithBackslashesSurviveSaveAndLoad)
{
    CopyTask task;
    task.TaskPath = u"/data/tasks/"_s;
    task.SetupFile = u"/data/build/odd\\name.exe"_s;
    // One file lies below the task's folder and one outside it; the second has a single backslash
    // as its whole name, directly under the root.
    task.AdditionalFiles = {{u"/data/tasks/docs/a\\b.txt"_s, false}, {u"/\\"_s, false}};
    const std::optional<TIniFile> ini = SaveTaskToIni(task);
    ASSERT_TRUE(ini);
    CopyTask loaded;
    // Going through bytes rather than handing the object over tests the written form of the file
    // too, including how a backslash is stored in it.
    LoadTaskFromIni(loaded, TIniFile::fromBytes(ini->toBytes()), u"/data/tasks"_s);
    EXPECT_EQ(loaded.SetupFile, task.SetupFile);
    ASSERT_EQ(loaded.AdditionalFiles.size(), 2u);
    EXPECT_EQ(loaded.AdditionalFiles[0].Name, task.AdditionalFiles[0].Name);
    EXPECT_EQ(loaded.AdditionalFiles[1].Name, task.AdditionalFiles[1].Name);
}

// An address is taken whole or not at all. The port is the fifth number times 256 plus the sixth:
// 19,137 gives 19 * 256 + 137 = 5001, and 4,1 gives 1025. Parentheses are not required, but port
// 0, a number above 255, a number of four digits (0001) and a list of only five numbers are each
// refused.
TEST(HostileReplies, PassiveAddressesAreRealOrNothing)
{
    struct Row {
        QString text;
        bool valid;
        QString host;
        quint16 port;
    };
    const Row rows[] = {
        {u"Entering Passive Mode (192,168,1,2,19,137)."_s, true, u"192.168.1.2"_s, 5001},
        {u"=127,0,0,1,4,1"_s, true, u"127.0.0.1"_s, 1025},
        {u"(127,0,0,1,0,0)"_s, false, {}, 0},
        {u"(999,1,1,1,4,1)"_s, false, {}, 0},
        {u"(1,1,1,1,256,1)"_s, false, {}, 0},
        {u"(0001,1,1,1,4,1)"_s, false, {}, 0},
        {u"(1,1,1,1,4)"_s, false, {}, 0},
        {u"no numbers"_s, false, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        TFtpReply reply{227, {row.text}};
        const std::optional<TPassiveAddress> address = ParsePasvReply(reply);
        ASSERT_EQ(address.has_value(), row.valid);
        if (address) {
            EXPECT_EQ(address->host, row.host);
            EXPECT_EQ(address->port, row.port);
        }
    }
    EXPECT_EQ(ParseEpsvReply({229, {u"Entering Extended Passive Mode (|||50123|)"_s}}), quint16(50123));
    EXPECT_EQ(ParseEpsvReply({229, {u"(|||65535|)"_s}}), quint16(65535));
    EXPECT_FALSE(ParseEpsvReply({229, {u"(|||0|)"_s}}));
    // 65536 is one past the largest port and would become 0 if cut to 16 bits; the next row has
    // twenty digits, more than a 64-bit integer can hold.
    EXPECT_FALSE(ParseEpsvReply({229, {u"(|||65536|)"_s}}));
    EXPECT_FALSE(ParseEpsvReply({229, {u"(|||99999999999999999999|)"_s}}));
    EXPECT_FALSE(ParseEpsvReply({229, {u"(||1|2|)"_s}}));
}

// A server that answers with a multi-line reply that never ends: the
// client gives up at its limit, long before it would run out of memory.
TEST(HostileReplies, EndlessMultiLineReplyEndsAtTheLimit)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The address was bound with port 0, so the system chose a free port; this call writes it back
    // into `address`, where the client's connect reads it. Listening has already begun, so the
    // client can connect before the thread reaches accept.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);

    std::atomic<qint64> sent{0};
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        // "220-" opens a multi-line reply that only a line starting with "220 " would end, and
        // that line is never sent. Each line is 1006 bytes.
        const QByteArray line = "220-" + QByteArray(1000, 'x') + "\r\n";
        // Far beyond any limit, but bounded: the test must end either way.
        while (sent < 64 * 1024 * 1024) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test process.
            const ssize_t n = ::send(peer, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(peer);
    });

    TSocket socket;
    TFtpStatus status = socket.connectTo(u"127.0.0.1"_s, ntohs(address.sin_port), false, 5000);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    TControlConnection control;
    control.attach(std::make_unique<TPlainStream>(std::move(socket)));
    TFtpReply reply;
    status = control.readReply(reply, 5000);
    // Close comes before join: once the client stops reading, the server thread can be blocked in
    // send with full buffers, and only the closed connection makes that call fail and the thread
    // end.
    control.close();
    server.join();
    ::close(listener);
    EXPECT_FALSE(status.ok());
    // The text tells the limit apart from a time-out or a lost connection, which would fail the
    // status as well.
    EXPECT_EQ(status.message, u"The server's reply is too long."_s);
    EXPECT_LT(sent.load(), 64 * 1024 * 1024) << "the client stopped reading";
}

} // namespace
