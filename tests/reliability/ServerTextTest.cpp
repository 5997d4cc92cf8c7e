// Text from outside (a server's replies, names of local files) reaches the
// terminal and the run log. Whatever control characters it holds must not
// reach them raw: an escape sequence could recolour or clear the terminal,
// set its title, or forge a line of the log.

#include "reliability/ReleaseTree.h"
#include "testsupport/HostileText.h"
#include "testsupport/TestFiles.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class ServerText : public ReleaseTree {
protected:
    // Every place a run shows or keeps text: none may hold a raw control
    // character, and the hostile text must still be there, made visible.
    void expectNoRawControls(const ProcessResult &r, const QString &visibleMark)
    {
        const QString log = QString::fromUtf8(ReadFile(root + u"/tasks/myapp.log"_s));
        const struct {
            const char *sink;
            QString text;
        } sinks[] = {{"stdout", r.out}, {"stderr", r.err}, {"run log", log}};
        for (const auto &sink : sinks) {
            SCOPED_TRACE(sink.sink);
            EXPECT_EQ(RawControls(sink.text), QString()) << describe(r, log);
        }
        EXPECT_TRUE(log.contains(visibleMark)) << describe(r, log);
        EXPECT_TRUE(QString(r.out + r.err).contains(visibleMark)) << describe(r, log);
    }
};

} // namespace

// The server words its refusals as it likes: of a login, of a folder.
TEST_F(ServerText, RepliesOfTheServerReachNoSinkRaw)
{
    const struct {
        const char *what;
        FtpServerFaults faults;
    } rows[] = {
        {"refused login", {.refuseLogin = true, .replyText = kHostileReply}},
        {"refused folder", {.failReplies = {u"CWD:550:99"_s}, .replyText = kHostileReply}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        FtpTestServer server({.faults = row.faults});
        RELAYON_REQUIRE_FTP_SERVER(server);
        publishTo(TaskServerFor(server, 0));
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        expectNoRawControls(r, kVisibleReplyStart);
    }
}

// A file of the release with escape sequences in its name, published to a
// local folder and to a server: the file arrives under its name, and only
// the shown name is changed.
TEST_F(ServerText, ANameFromALocalFolderReachesNoSinkRaw)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    WriteFileOrFail(root + u"/docs/"_s + kHostileFileName, "hostile name");
    task.AdditionalFiles.push_back({root + u"/docs/"_s + kHostileFileName, true});
    task.TargetDirs = {{root + u"/out/"_s, false}};
    publishTo(TaskServerFor(server, 0));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    EXPECT_TRUE(QFileInfo::exists(server.rootDir() + u"/myapp-"_s + kHostileFileName))
        << QDir(server.rootDir()).entryList().join(u' ').toStdString();
    expectNoRawControls(r, kVisibleFileName);
}

// A run that stops at once says why on standard error, naming the file.
TEST_F(ServerText, TheNameOfAMissingFileReachesStandardErrorVisible)
{
    task.VersionFile = root + u"/build/"_s + kHostileFileName;
    const ProcessResult r = run();
    EXPECT_NE(r.exitCode, 0) << describe(r, logText());
    EXPECT_TRUE(r.err.contains(kVisibleFileName)) << describe(r, logText());
    expectNoRawControls(r, kVisibleFileName);
}
