// Faults of the network and of the servers, met by the relayon executable
// on its way to real FTP servers. The fault proxy (tests/servers/
// fault_proxy.py) cuts connections and holds replies back; the pyftpdlib
// server refuses commands and runs out of space on demand.

#include "engine/ReleaseFiles.h"
#include "reliability/ReleaseTree.h"
#include "testsupport/FaultProxy.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

class FtpFaults : public ReleaseTree {
protected:
    // The task's server reaches `server` through `proxy`.
    void publishThrough(const FtpTestServer &server, const FaultProxy &proxy)
    {
        publishTo(TaskServerFor(server, 0, proxy.host(), proxy.port()));
    }
};

const char *kindName(FtpServerKind kind)
{
    return kind == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib";
}

// How often the server's log shows "STOR <name>": the attempts at a file
// (sent under its temporary name).
// (The task file keeps no communication log switch, so the server's log is
// the witness of what the client did.)
qsizetype storCount(const FtpTestServer &server, const QString &name)
{
    static const QRegularExpression stor(u"STOR ([^\\s\"]+)"_s);
    qsizetype count = 0;
    for (auto it = stor.globalMatch(server.log()); it.hasNext();)
        count += TransferTarget(it.next().captured(1)) == name ? 1 : 0;
    return count;
}

// The release a download page and the update check name before the run.
const QMap<QString, QByteArray> kPreviousRelease{{u"MyAppSetup-4.6.0000.exe"_s, "the previous setup"},
                                                 {u"MyAppSetup-4.6.0000.md5"_s, "0123456789abcdef"},
                                                 {u"myapp.ver"_s, "4.6.0.0\r\n"}};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void placePreviousRelease(FtpTestServer &server)
{
    for (auto it = kPreviousRelease.cbegin(); it != kPreviousRelease.cend(); ++it)
        ASSERT_TRUE(server.putFile(it.key(), it.value()));
}

// After a failed run the previous release is there as it was, and nothing
// of the new one stands under a name a download or update check would take.
void expectPreviousReleaseKept(const FtpTestServer &server, const QString &newSetup)
{
    for (auto it = kPreviousRelease.cbegin(); it != kPreviousRelease.cend(); ++it)
        EXPECT_EQ(fileBytes(server.rootDir() + u'/' + it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u'/' + newSetup)) << "no part of the new setup as a release";
}

} // namespace

TEST_F(FtpFaults, ControlConnectionDroppedMidUploadIsTakenUpAgain)
{
    for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::PyFtpd}) {
        SCOPED_TRACE(kindName(kind));
        FtpTestServer server({.kind = kind});
        RELAYON_REQUIRE_FTP_SERVER(server);
        FaultProxy proxy({.targetPort = server.port(), .cut = ProxyCut::Control, .afterDataBytes = kOneMiB});
        RELAYON_REQUIRE_PROXY(proxy);
        publishThrough(server, proxy);

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
        EXPECT_TRUE(proxy.log().contains(u"cut control"_s)) << proxy.log().toStdString();
        EXPECT_EQ(storCount(server, releaseName), 2) << server.log().toStdString();
        expectHonestRun(r, server.rootDir(), true);
        expectNextRunCompletes(server);
    }
}

// A reset data connection makes vsftpd answer 426 and pyftpdlib 226; a
// clean close makes every server take the cut file as complete (226).
// When the client is still sending, its own write fails; when it has sent
// it all (a small file, in the socket buffers), only the size of the file
// on the server tells. Either way the run must not count a cut file.
TEST_F(FtpFaults, DataConnectionDroppedMidUploadIsNeverCountedAsCopied)
{
    struct Case {
        FtpServerKind kind;
        bool fin;
        int upload;     // 1: the setup, 2: the small MD5 file
        qint64 after;
    };
    const Case cases[] = {
        {FtpServerKind::Vsftpd, false, 1, kOneMiB}, {FtpServerKind::Vsftpd, true, 1, kOneMiB},
        {FtpServerKind::Vsftpd, false, 2, 10},      {FtpServerKind::Vsftpd, true, 2, 10},
        {FtpServerKind::PyFtpd, false, 1, kOneMiB}, {FtpServerKind::PyFtpd, true, 1, kOneMiB},
        {FtpServerKind::PyFtpd, false, 2, 10},      {FtpServerKind::PyFtpd, true, 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + (c.fin ? ", clean close" : ", reset") + ", upload "
                     + std::to_string(c.upload));
        FtpTestServer server({.kind = c.kind});
        RELAYON_REQUIRE_FTP_SERVER(server);
        FaultProxy proxy({.targetPort = server.port(), .cut = ProxyCut::Data, .afterDataBytes = c.after,
                          .cutUpload = c.upload, .cutWithFin = c.fin});
        RELAYON_REQUIRE_PROXY(proxy);
        publishThrough(server, proxy);

        const ProcessResult r = run();
        EXPECT_TRUE(proxy.log().contains(u"cut data"_s)) << proxy.log().toStdString();
        expectHonestRun(r, server.rootDir(), true);
        expectNextRunCompletes(server);
    }
}

// The task's servers wait 60 s for a reply (a read time-out of 0); a reply
// that comes later ends the attempt, and the upload starts again on a new
// connection.
TEST_F(FtpFaults, ReplyDelayedPastTheReadTimeoutIsRetried)
{
    FtpTestServer server({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(server);
    // vsftpd answers STOR with "150 Ok to send data." (the listing before it
    // gets another text).
    FaultProxy proxy({.targetPort = server.port(), .delayReplyMatching = u"^150 Ok to send"_s, .delaySeconds = 64});
    RELAYON_REQUIRE_PROXY(proxy);
    publishThrough(server, proxy);

    const ProcessResult r = run({}, 180000);
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    EXPECT_TRUE(proxy.log().contains(u"holding back reply"_s));
    EXPECT_EQ(storCount(server, releaseName), 2) << server.log().toStdString();
    expectHonestRun(r, server.rootDir(), true);
}

// Refusals by the server end the file's upload at once (no retry); the
// additional files go on, the files that belong to the setup or announce
// it do not, and the run says that it failed.
TEST_F(FtpFaults, RefusedTransfersFailTheirFileAndTheRun)
{
    struct Case {
        const char *name;
        FtpServerFaults faults;
        QString logged;
    };
    // The listing after entering the folder is the first data command, the
    // main file's STOR the second.
    const Case cases[] = {
        {"425 on the data connection", {.data425Count = 2}, u"Could not open FTP data connection"_s},
        {"550 on STOR", {.failReplies = {u"STOR:550"_s}}, u"Could not write to FTP"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server({.faults = c.faults});
        RELAYON_REQUIRE_FTP_SERVER(server);
        publishTo(TaskServerFor(server, 0));

        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        const QList<LoggedFile> files = loggedFiles(true);
        ASSERT_FALSE(files.isEmpty()) << logText().toStdString();
        EXPECT_EQ(files.front().name, releaseName);
        EXPECT_FALSE(files.front().copied);
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const LoggedFile &f) { return f.copied; }), 1)
            << "the additional file went on; nothing that belongs to or announces the release did";
        EXPECT_TRUE(logText().contains(u"Version files not sent: the release did not arrive whole"_s));
        EXPECT_TRUE(logText().contains(u"      ==> Error - "_s + c.logged)) << logText().toStdString();
        expectHonestRun(r, server.rootDir(), true);
        expectNextRunCompletes(server);
    }
}

// A full disk or quota cuts the upload with 552: the part that fitted
// never stands under the final name, the previous release stays as it was,
// the run says so, and succeeds once an administrator has made room.
TEST_F(FtpFaults, QuotaExceededOnStorFailsTheFileUntilThereIsRoom)
{
    FtpTestServer server({.faults = {.quotaBytes = 8 * kOneMiB}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"ballast.bin"_s, QByteArray(4 * kOneMiB, 'b')));
    placePreviousRelease(server);
    publishTo(TaskServerFor(server, 0));

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(server.log().contains(u"quota exceeded"_s)) << server.log().toStdString();
    EXPECT_TRUE(logText().contains(u"      ==> Error - Could not write to FTP"_s)) << logText().toStdString();
    expectHonestRun(r, server.rootDir(), true);
    expectPreviousReleaseKept(server, releaseName);
    const QStringList inTransit = QDir(server.rootDir()).entryList({u".*.part"_s}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(inTransit.isEmpty()) << "the half file went: " << inTransit.join(u' ').toStdString();

    ASSERT_TRUE(QFile::remove(server.rootDir() + u"/ballast.bin"_s));
    expectNextRunCompletes(server);
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/MyAppSetup-4.6.0000.exe"_s)) << "removed once the new one was there";
}

// Removing earlier versions comes after the release is whole: a refused
// DELE leaves the old file and the release in place, is an error line of
// the run (old versions must not pile up unseen), and the next run
// removes it.
TEST_F(FtpFaults, RefusedDeleteOfAnEarlierVersionLeavesItForTheNextRun)
{
    FtpTestServer server({.faults = {.failReplies = {u"DELE:550"_s}}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"MyAppSetup-4.6.0000.exe"_s, "old"));
    publishTo(TaskServerFor(server, 0));

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(logText().contains(u"Cannot delete the previous version MyAppSetup-4.6.0000.exe: "_s))
        << logText().toStdString();
    EXPECT_TRUE(server.log().contains(u"550 Refused by the test server."_s)) << server.log().toStdString();
    EXPECT_TRUE(QFileInfo::exists(server.rootDir() + u"/MyAppSetup-4.6.0000.exe"_s));
    expectHonestRun(r, server.rootDir(), true);
    expectReleaseComplete(server.rootDir(), true);

    expectNextRunCompletes(server);
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/MyAppSetup-4.6.0000.exe"_s));
}

// The server vanishes in the middle of the release: every reconnect is
// refused, each remaining file fails after its bounded attempts, and the
// run ends (RelayonProcess gives up on a run that hangs).
TEST_F(FtpFaults, ServerGoneForGoodEndsTheRunWithAnError)
{
    FtpTestServer server({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(server);
    FaultProxy proxy({.targetPort = server.port(), .cut = ProxyCut::Both, .afterDataBytes = kOneMiB,
                      .vanishAfterCut = true});
    RELAYON_REQUIRE_PROXY(proxy);
    placePreviousRelease(server);
    publishThrough(server, proxy);

    const ProcessResult r = run({}, 90000);
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(proxy.log().contains(u"going away for good"_s));
    const QList<LoggedFile> files = loggedFiles(true);
    EXPECT_EQ(files.size(), 2) << "the setup and the additional file were tried: " << logText().toStdString();
    EXPECT_TRUE(logText().contains(u"Version files not sent: the release did not arrive whole"_s));
    EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const LoggedFile &f) { return f.copied; }));
    EXPECT_TRUE(logText().contains(u"Could not connect to FTP server"_s)) << logText().toStdString();
    expectHonestRun(r, server.rootDir(), true);
    expectPreviousReleaseKept(server, releaseName);
    expectNextRunCompletes(server);
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u"/MyAppSetup-4.6.0000.exe"_s)) << "removed once the new one was there";
    EXPECT_EQ(fileBytes(server.rootDir() + u"/myapp.ver"_s), QByteArray("4.7.3.12\r\n"));
}
