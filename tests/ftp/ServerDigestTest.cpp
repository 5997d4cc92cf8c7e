#include "crypt/FileDigests.h"
#include "engine/LocalDigests.h"
#include "ftp/ExtFtp.h"
#include "ftp/wire/DigestReply.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

const char *kindName(TDigestKind kind)
{
    // Without a default label, a compiler can warn when a kind is added and not named here. The
    // names serve failure messages alone.
    switch (kind) {
    case TDigestKind::Sha256:
        return "SHA-256";
    case TDigestKind::Sha1:
        return "SHA-1";
    case TDigestKind::Md5:
        return "MD5";
    case TDigestKind::Crc32:
        return "CRC32";
    }
    return "?";
}

// Joins the kinds for a failure message: Sha256 and Md5 give "SHA-256, MD5", an empty list an
// empty text.
std::string kindsText(const QList<TDigestKind> &kinds)
{
    std::string text;
    for (TDigestKind kind : kinds)
        text += std::string(text.empty() ? "" : ", ") + kindName(kind);
    return text;
}

class ServerDigests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }

    std::unique_ptr<TExtFtp> connect(const FtpTestServer &server)
    {
        auto ftp = std::make_unique<TExtFtp>();
        const TFtpParams par = ClientParamsFor(server);
        ftp->ApplyServerSettings(par);
        ftp->setPassword(server.password().toUtf8());
        if (!ftp->DoConnect(1, false).ok() || !ftp->ChangeToDir(server.remoteDir()).ok())
            return nullptr;
        return ftp;
    }
};

} // namespace

// What the server offers comes from its feature list, strongest first, and
// every value it gives is the digest of the file it holds.
TEST_F(ServerDigests, OfferedDigestsMatchTheLocalFile)
{
    using enum TDigestKind;
    struct Case {
        const char *name;
        FtpServerKind server;
        QStringList commands;
        QList<TDigestKind> offered;
    };
    // `commands` is in the order of the announcement, `offered` in the order of strength: XCRC,
    // XMD5, XSHA256 has to become Sha256, Md5, Crc32. HASH alone covers all four kinds, and XMD5
    // beside it must not list Md5 twice.
    const Case cases[] = {
        {"HASH", FtpServerKind::PyFtpd, {u"HASH"_s}, {Sha256, Sha1, Md5, Crc32}},
        {"XMD5 alone", FtpServerKind::PyFtpd, {u"XMD5"_s}, {Md5}},
        {"X commands, weakest announced first", FtpServerKind::PyFtpd, {u"XCRC"_s, u"XMD5"_s, u"XSHA256"_s},
         {Sha256, Md5, Crc32}},
        {"HASH beside X commands", FtpServerKind::PyFtpd, {u"XMD5"_s, u"HASH"_s}, {Sha256, Sha1, Md5, Crc32}},
        {"plain pyftpdlib", FtpServerKind::PyFtpd, {}, {}},
        {"plain vsftpd", FtpServerKind::Vsftpd, {}, {}},
    };
    // A name with a space goes to the server as uploads send it.
    const QByteArray content = QByteArray("release contents\n").repeated(5000);
    const QString name = u"My Setup-1.0.exe"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server({.kind = c.server, .digestCommands = c.commands});
        RELAYON_REQUIRE_FTP_SERVER(server);
        ASSERT_TRUE(server.putFile(name, content));
        auto ftp = connect(server);
        ASSERT_TRUE(ftp) << server.log().toStdString();

        const QList<TDigestKind> offered = ftp->OfferedDigests();
        EXPECT_EQ(offered, c.offered) << kindsText(offered);
        for (TDigestKind kind : offered) {
            SCOPED_TRACE(kindName(kind));
            QString hex;
            const TFtpStatus s = ftp->RemoteDigest(name, kind, hex);
            ASSERT_TRUE(s.ok()) << s.message.toStdString();
            // Compared as text, so the value also has to come in the letter case that HashFile
            // writes.
            EXPECT_EQ(hex, HashFile(HashAlgorithmOf(kind), server.rootDir() + u'/' + name, 65536));
        }
        // Starts with a value to show that a failed request clears it. Where nothing is offered,
        // Md5 is asked for all the same and has to fail too.
        QString hex = u"stale"_s;
        EXPECT_FALSE(ftp->RemoteDigest(u"missing.exe"_s, offered.value(0, Md5), hex).ok());
        EXPECT_TRUE(hex.isEmpty());
    }
}

// Another connection asks the server anew: an offer is never carried over
// from a server the client was connected to before.
TEST_F(ServerDigests, OfferBelongsToTheConnection)
{
    FtpTestServer hashing({.digestCommands = {u"HASH"_s}});
    FtpTestServer plain;
    RELAYON_REQUIRE_FTP_SERVER(hashing);
    RELAYON_REQUIRE_FTP_SERVER(plain);
    auto ftp = connect(hashing);
    ASSERT_TRUE(ftp);
    ASSERT_FALSE(ftp->OfferedDigests().isEmpty());
    ftp->Disconnect();
    ftp->ApplyServerSettings(ClientParamsFor(plain));
    ASSERT_TRUE(ftp->DoConnect(1, false).ok());
    EXPECT_TRUE(ftp->OfferedDigests().isEmpty());
}

TEST(DigestReply, ValuesOfTheOlderCommands)
{
    const QString sha = u"a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447"_s;
    struct Case {
        QString text;
        // The length of a full value: 64 for SHA-256, 32 for MD5, 8 for CRC32.
        int digits;
        // Whether a value with fewer digits counts, its leading zeros having been left out:
        // "f083b2d" becomes "0f083b2d".
        bool shorter;
        std::optional<QString> value;
    };
    // Quotes and a file name on either side are passed over, and the result is in lower case.
    // "facade" is all hex digits but too short for 8 when `shorter` is off, and the nine digits of
    // "1f083b2d0" are too many even when it is on.
    const Case cases[] = {
        {sha, 64, false, sha},
        {sha.toUpper(), 64, false, sha},
        {u"\""_s + sha + u"\""_s, 64, false, sha},
        {u"setup.exe "_s + sha, 64, false, sha},
        {sha + u" setup.exe"_s, 64, false, sha},
        {u"\"cafe.exe\" "_s + sha, 64, false, sha},
        {u"6f5902ac237024bdd0c176cb93063dc4"_s, 64, false, std::nullopt}, // an MD5 is no SHA-256
        {u"File not found"_s, 32, false, std::nullopt},
        {u""_s, 32, false, std::nullopt},
        {u"6f5902ac237024bdd0c176cb93063dcx"_s, 32, false, std::nullopt},
        {u"af083b2d"_s, 8, true, u"af083b2d"_s},
        {u"AF083B2D"_s, 8, true, u"af083b2d"_s},
        {u"f083b2d"_s, 8, true, u"0f083b2d"_s},
        {u"facade"_s, 8, false, std::nullopt},
        {u"cafe.exe f083b2d"_s, 8, true, std::nullopt}, // which word is the value is anyone's guess
        {u"1f083b2d0"_s, 8, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ftp::ParseDigestReply(c.text, c.digits, c.shorter), c.value);
    }
}

TEST(DigestReply, HashRepliesAndFeatureLines)
{
    const QString md5 = u"6f5902ac237024bdd0c176cb93063dc4"_s;
    auto parse = [](const QString &text) { return ftp::ParseHashReply(text, u"MD5", 32); };
    // The fields are algorithm, byte range, value and file name, and the name may hold spaces.
    // Another algorithm, a range that does not start at 0 (a part of the file) or a missing value
    // gives no result.
    EXPECT_EQ(parse(u"MD5 0-12 "_s + md5 + u" /pub/a.txt"_s), md5);
    EXPECT_EQ(parse(u"md5 0-12 "_s + md5.toUpper() + u" a b.txt"_s), md5);
    EXPECT_EQ(parse(u"SHA-1 0-12 "_s + md5 + u" a.txt"_s), std::nullopt);
    EXPECT_EQ(parse(u"MD5 5-12 "_s + md5 + u" a.txt"_s), std::nullopt);
    EXPECT_EQ(parse(u"MD5 0-12"_s), std::nullopt);

    // The asterisk marks the server's current choice and is dropped. Names come back in upper case
    // and in the server's order, empty items are skipped, and HASH has to be a whole word.
    EXPECT_EQ(ftp::HashFeatureAlgorithms(u"HASH SHA-256*;SHA-1;MD5"),
              QStringList({u"SHA-256"_s, u"SHA-1"_s, u"MD5"_s}));
    EXPECT_EQ(ftp::HashFeatureAlgorithms(u" hash sha-1;;crc32* "), QStringList({u"SHA-1"_s, u"CRC32"_s}));
    EXPECT_TRUE(ftp::HashFeatureAlgorithms(u"HASHES SHA-1").isEmpty());
    EXPECT_TRUE(ftp::HashFeatureAlgorithms(u"MDTM").isEmpty());
}
