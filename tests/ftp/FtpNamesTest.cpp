#include "ftp/FtpCommLog.h"
#include "ftp/ExtFtp.h"
#include "ftp/RemoteNames.h"
#include "testsupport/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(FtpNames, ModifyRetrieveAndQuote)
{
    // The names every command of the client is built with.
    TRemoteNames names;
    names.replaceChars = u":"_s;
    names.caseMode = TTextChange::tcLower;
    EXPECT_EQ(names.toServer(u"Setup:1.EXE"_s), u"setup%003a1.exe"_s);
    EXPECT_EQ(names.fromServer(u"setup%003a1.exe"_s), u"setup:1.exe"_s);

    struct Case {
        QString in, out;
    };
    const Case retrieve[] = {
        {u"a%0041b"_s, u"aAb"_s}, {u"a%00"_s, u"a%00"_s}, {u"a%zz12"_s, u"a%zz12"_s},
        {u"%+041"_s, u"%+041"_s}, {u"100%"_s, u"100%"_s},
    };
    for (const Case &c : retrieve)
        EXPECT_EQ(names.fromServer(c.in), c.out) << c.in.toStdString();
    names.replaceChars.clear();
    EXPECT_EQ(names.fromServer(u"a%0041b"_s), u"a%0041b"_s) << "nothing to decode without replacements";

    names.caseMode = TTextChange::tcUpper;
    names.replaceChars = u" %"_s; // the "%" of the blank's code is encoded too
    EXPECT_EQ(names.toServer(u"a b"_s), u"A%00250020B"_s);

    // A character listed again is not encoded again: a "0" listed n times
    // would turn each "0" of the codes into three, 3^n times over.
    names.caseMode = TTextChange::tcNone;
    names.replaceChars = u"000000000000:%"_s;
    EXPECT_EQ(names.toServer(u"0:"_s), u"%00250030%0025003A"_s);
    names.replaceChars = u"%::"_s;
    EXPECT_EQ(names.toServer(u"a:b%"_s), u"a%003Ab%0025"_s);
    EXPECT_EQ(names.fromServer(names.toServer(u"a:b%"_s)), u"a:b%"_s);

    names.useQuotes = true;
    EXPECT_EQ(names.quoted(u"my \"big\" file"_s), u"\"my \"\"big\"\" file\""_s);
    EXPECT_EQ(names.quoted(u"plain\"name"_s), u"plain\"name"_s);
    names.useQuotes = false;
    EXPECT_EQ(names.quoted(u"with blank"_s), u"with blank"_s);
}

TEST(FtpNames, MasksIgnoreCaseAndKnowSets)
{
    struct Case {
        const char16_t *mask;
        const char16_t *name;
        bool match;
    };
    // A mask must cover the whole name, so "*a*b" fails on "xaxbx". A "[" that is never closed
    // stands for itself.
    const Case cases[] = {
        {u"prog-1.*.exe", u"prog-1.2.exe", true}, {u"prog-1.*.exe", u"PROG-1.3.EXE", true},
        {u"prog-1.*.exe", u"prog-2.0.exe", false}, {u"*", u"", true},
        {u"a?c", u"abc", true}, {u"a?c", u"ac", false},
        {u"[a-c]x", u"Bx", true}, {u"[!a-c]x", u"dx", true}, {u"[!a-c]x", u"ax", false},
        {u"[xyz", u"[xyz", true}, {u"*.tar.gz", u"a.tar.gz", true}, {u"*a*b", u"xaxb", true},
        {u"*a*b", u"xaxbx", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesFtpMask(QStringView(c.mask), QStringView(c.name)), c.match)
            << QString::fromUtf16(c.mask).toStdString() << " / " << QString::fromUtf16(c.name).toStdString();
}

TEST(FtpErrors, FailureTextsFitOneLineAndFallBackToTheReply)
{
    TFtpCommLog log;
    TFtpSession session(log);
    const TFtpStatus reset =
        session.failure(TFtpErrorKind::Socket, u"  Socket Error # 10054\r\nConnection reset by peer.  "_s);
    EXPECT_EQ(reset.message, u"Socket Error # 10054Connection reset by peer."_s);
    EXPECT_TRUE(reset.brokenConnection());
    EXPECT_EQ(session.failure(TFtpErrorKind::Reply, {}).message, u"0"_s) << "no reply yet";
    EXPECT_EQ(session.failure(TFtpErrorKind::None, u"x"_s).kind, TFtpErrorKind::Other) << "a failure never reads as success";

    ftp::TFtpClientSettings &settings = session.client().settings();
    settings.login.host = u"::1"_s;
    settings.login.port = 2121;
    settings.ipv6 = true;
    EXPECT_EQ(session.serverName(), u"ftps://[::1]:2121"_s) << "the scheme shows what the client can do";
}

TEST(FtpCommLog, NeverShowsLoginSecrets)
{
    QTemporaryDir dir;
    TFtpCommLog log;
    ASSERT_TRUE(log.setFileName(dir.filePath(u"FtpLog.txt"_s)));
    log.setActive(true);
    log.sent(u"USER deploy"_s);
    log.sent(u"PASS hunter2"_s);
    log.sent(u"STOR USERGUIDE.pdf"_s);
    log.sent(u"ACCT proxysecret"_s);
    log.sent(u"CWD \u00c4rger dir/\u03a9mega"_s);
    log.received(u"230 Login\r\n successful."_s);
    log.error(u"Trying to reconnect"_s);
    EXPECT_FALSE(log.setFileName(u"elsewhere.txt"_s)) << "an open log cannot move";
    log.setActive(false);

    QFile f(dir.filePath(u"FtpLog.txt"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(u"\r\n"_s + QString(46, u'=') + u"\r\n"_s));
    EXPECT_TRUE(text.contains(u": CWD \u00c4rger dir/\u03a9mega\r\n"_s)) << "names as the system writes them";
    // "ACCT" is checked only through the absence of its secret; the exact masked form is checked
    // for USER and PASS.
    EXPECT_FALSE(text.contains(u"hunter2"_s) || text.contains(u"deploy"_s) || text.contains(u"proxysecret"_s));
    EXPECT_EQ(text.count(u"USER xxxxxx"_s), 2) << "a name with USER in it is masked as well";
    EXPECT_TRUE(text.contains(u": PASS xxxxxx\r\n"_s));
    EXPECT_TRUE(text.contains(u": 230 Login successful.\r\n"_s));
    EXPECT_TRUE(text.contains(u": *** Trying to reconnect\r\n"_s));
}

// The log shows the servers' replies and every name sent. It is written
// only where the program names it (the settings folder), never into the
// working folder, and a new one is its owner's alone.
TEST(FtpCommLog, WrittenOnlyWhereNamedAndTheOwnersAlone)
{
    // Under this umask a file created with the usual 0666 would end up as 0644, so 0600 below must
    // come from the log itself.
    const test::ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString startDir = QDir::currentPath();
    // The working folder belongs to the whole process. It is moved into an empty directory so that
    // a log written under a relative name would show up there, and moved back before the
    // expectation.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        TExtFtp ftp;
        ftp.setWriteLogFile(true);
        ftp.commLog().status(u"Connecting"_s);
        ftp.setWriteLogFile(false);
    }
    QDir::setCurrent(startDir);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "a client given no log name writes none";

    const QString name = dir.filePath(u"FtpLog.txt"_s);
    TFtpCommLog log;
    ASSERT_TRUE(log.setFileName(name));
    log.setActive(true);
    EXPECT_TRUE(log.isActive());
    log.setActive(false);
    EXPECT_EQ(test::ModeOf(name), 0600);
    // Opening an existing log again must append to it without resetting its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    log.setActive(true);
    log.setActive(false);
    EXPECT_EQ(test::ModeOf(name), 0640) << "the mode its owner gave it";
}
