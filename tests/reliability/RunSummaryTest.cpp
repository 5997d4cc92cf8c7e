#include "reliability/ReleaseTree.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class RunSummary : public ReleaseTree {};

} // namespace

// Error messages carry the server's reason, and the run ends with how each
// target fared and how many files really arrived there.
TEST_F(RunSummary, TellsEveryTargetsOutcomeAndTheReasonOfAFailure)
{
    FtpTestServer refusing({.faults = {.refuseLogin = true}});
    RELAYON_REQUIRE_FTP_SERVER(refusing);
    FtpTestServer good;
    RELAYON_REQUIRE_FTP_SERVER(good);
    FtpTestServer stopped; // nobody listens on its port once it is stopped
    RELAYON_REQUIRE_FTP_SERVER(stopped);
    const quint16 closed = stopped.port();
    stopped.stop();
    task.TargetDirs = {{root + u"/out/plain"_s, false}};
    task.FtpServers = {TaskServerFor(refusing, 0), TaskServerFor(good, 1, u"127.0.0.1"_s, closed),
                       TaskServerFor(good, 2)};
    task.FtpTargets = {{{0, QString()}, true}, {{0, u"again"_s}, true}, {{1, QString()}, true}, {{2, QString()}, true}};
    saveTask();

    // Without -continue the error boxes are shown (on standard error).
    const ProcessResult r = relayon.run({u"-force"_s, taskFile()});
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(r.err.contains(u"Connection to FTP server failed: Connection refused"_s)) << describe(r, logText());
    EXPECT_TRUE(r.err.contains(u"Connection to FTP server failed: 530"_s)) << r.err.toStdString();

    const auto ftp = [](const FtpTestServer &server, quint16 port, const QString &folder) -> QString {
        return u"  ftp://127.0.0.1:"_s + QString::number(port) + server.remoteDir() + folder;
    };
    const QStringList out = r.out.split(u'\n');
    const qsizetype at = out.indexOf(u"Summary:"_s);
    ASSERT_GE(at, 0) << r.out.toStdString();
    const QStringList summary = out.mid(at + 1, 5);
    ASSERT_EQ(summary.size(), 5) << r.out.toStdString();
    EXPECT_EQ(summary[0], u"  "_s + root + u"/out/plain/: ok, 4 file(s) sent"_s);
    EXPECT_TRUE(summary[1].startsWith(ftp(refusing, refusing.port(), {}) + u": failed (530 "_s))
        << summary[1].toStdString();
    EXPECT_EQ(summary[2], ftp(refusing, refusing.port(), u"/again"_s)
                              + u": skipped (the connection to this server failed before)"_s);
    EXPECT_EQ(summary[3], ftp(good, closed, {}) + u": failed (Connection refused), 0 file(s) sent"_s);
    EXPECT_EQ(summary[4], ftp(good, good.port(), {}) + u": ok, 6 file(s) sent"_s);
    EXPECT_TRUE(r.out.contains(u"10 file(s) copied"_s)) << r.out.toStdString();
}
