// What a broken or hostile server sends: every packet that does not fit
// the protocol ends the session with a protocol error, never a crash or a
// wait for more.

#include "SftpFixture.h"

#include "sftp/wire/SftpPacket.h"

using namespace relayon;
using namespace relayon::sftp;
using namespace relayon::test;

namespace {

class SftpMalformedPeerTest : public SftpFixture {};

struct TBadBytes {
    const char *name;
    const char *hex;
    TSftpErrorKind expected;
};

// The answers to the client's first request, REALPATH with id 1.
const TBadBytes kBadReplies[] = {
    {"a length beyond the cap", "7fffffff65000000010000000000000000", TSftpErrorKind::Protocol},
    {"a length of 0", "00000000", TSftpErrorKind::Protocol},
    {"STATUS without its code", "000000056500000001", TSftpErrorKind::Protocol},
    {"NAME claiming 4 billion names", "0000000968" "00000001" "ffffffff", TSftpErrorKind::Protocol},
    {"a name longer than the packet", "0000000d68" "00000001" "00000001" "0000ffff", TSftpErrorKind::Protocol},
    {"HANDLE where NAME belongs", "0000000a66" "00000001" "00000001" "41", TSftpErrorKind::Protocol},
    {"STATUS OK where NAME belongs", "0000001165" "00000001" "00000000" "00000000" "00000000",
     TSftpErrorKind::Protocol},
    {"an answer to a request never made", "0000001165" "00000007" "00000000" "00000000" "00000000",
     TSftpErrorKind::Protocol},
    {"a request type from the server", "0000000501" "00000001", TSftpErrorKind::Protocol},
    {"attributes cut short", "0000001968" "00000001" "00000001" "00000001" "41" "00000001" "42" "00000001" "0000",
     TSftpErrorKind::Protocol},
};

TEST_F(SftpMalformedPeerTest, ABadReplyIsAProtocolErrorAndEndsTheSession)
{
    for (const TBadBytes &row : kBadReplies) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(IsOk(startScriptedPeer({QStringLiteral("reply"), QString::fromLatin1(row.hex)})));
        QString resolved;
        EXPECT_EQ(m_client->realPath(QStringLiteral("."), resolved).kind, row.expected);
        EXPECT_FALSE(m_client->isOpen());
        m_client.reset();
        m_peer.stop();
    }
}

const TBadBytes kBadVersions[] = {
    {"VERSION cut short", "000000030200" "00", TSftpErrorKind::Protocol},
    {"an extension name longer than the packet", "0000000b02" "00000003" "00000010" "4141", TSftpErrorKind::Protocol},
    {"STATUS instead of VERSION", "0000001165" "00000000" "00000000" "00000000" "00000000", TSftpErrorKind::Protocol},
    {"version 2", "0000000502" "00000002", TSftpErrorKind::Unsupported},
    {"version 6 to our 3", "0000000502" "00000006", TSftpErrorKind::Protocol},
};

TEST_F(SftpMalformedPeerTest, ABadVersionPacketFailsTheStart)
{
    for (const TBadBytes &row : kBadVersions) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(startScriptedPeer({QStringLiteral("version"), QString::fromLatin1(row.hex)}).kind, row.expected);
        EXPECT_FALSE(m_client->isOpen());
        m_client.reset();
        m_peer.stop();
    }
}

// While it waits, the window gets to process its events again and again.
TEST_F(SftpMalformedPeerTest, APeerThatNeverAnswersTimesOutAndTheWindowStaysAlive)
{
    TSftpClientSettings settings;
    settings.requestTimeoutMs = 1000;
    ASSERT_TRUE(IsOk(startScriptedPeer({QStringLiteral("stall")}, settings)));
    int idleCalls = 0;
    m_client->setHooks({{}, [&] { ++idleCalls; }});
    QString resolved;
    EXPECT_EQ(m_client->realPath(QStringLiteral("."), resolved).kind, TSftpErrorKind::Timeout);
    EXPECT_GE(idleCalls, 5);
}

// The decoder alone, on payloads (the length already taken off).
TEST(SftpPacketTest, AttributesGoOutAndComeBackTheSame)
{
    TSftpAttrs attrs;
    attrs.flags = attr::Size | attr::UidGid | attr::Permissions | attr::AcModTime;
    attrs.size = 0x123456789aULL;
    attrs.uid = 1000;
    attrs.gid = 100;
    attrs.permissions = 0100644;
    attrs.atime = 1;
    attrs.mtime = 0xfffffffe;
    attrs.extended = {{"a@b", "c"}};
    TSftpWriter writer(TSftpPacketType::Attrs);
    writer.u32(9).attrs(attrs);
    const QByteArray packet = writer.finish();
    TSftpReply reply;
    QString why;
    ASSERT_TRUE(DecodeReply(QByteArrayView(packet).sliced(4), reply, why)) << why.toStdString();
    EXPECT_EQ(reply.id, 9u);
    EXPECT_EQ(reply.attrs.flags, attrs.flags | attr::Extended);
    EXPECT_EQ(reply.attrs.size, attrs.size);
    EXPECT_EQ(reply.attrs.mtime, attrs.mtime);
    EXPECT_EQ(reply.attrs.extended, attrs.extended);
    for (qsizetype cut = 5; cut < packet.size(); ++cut)
        EXPECT_FALSE(DecodeReply(QByteArrayView(packet).sliced(4, cut - 4), reply, why)) << cut;
}

} // namespace
