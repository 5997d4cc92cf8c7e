// A CI job reads standard error for what went wrong: every error of an
// unattended run reaches it, whatever step met it, while standard output
// keeps the whole story and ends "Finished with errors", not "Done".

#include "cli/ConsoleRun.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/SftpTestSettings.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/SshTestServer.h"

#include <QJsonArray>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class ConsoleErrors : public ConsoleRun {};

} // namespace

TEST_F(ConsoleErrors, EveryErrorOfTheRunReachesStandardError)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    GpgHome gpg;
    ASSERT_TRUE(gpg.isValid());
    SmallFileSystem full(256 * 1024);
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString onStderr; // a part of the error line
    };
    const Case cases[] = {
        {"a server that refuses the connection",
         [&] {
             task.FtpServers = {TaskServerFor(ftp)};
             task.FtpServers[0].FtpPar.Port = FreeLoopbackPort();
             task.FtpTargets = {{{0, QString()}, false}};
         },
         u"refused"_s},
        {"a wrong login",
         [&] {
             task.FtpServers = {TaskServerFor(ftp)};
             task.FtpServers[0].FtpPar.Password = "wrong-password";
             task.FtpTargets = {{{0, QString()}, false}};
         },
         u"530"_s},
        {"no password and no variable holding it",
         [&] {
             task.FtpServers = {TaskServerFor(ftp)};
             task.FtpServers[0].FtpPar.Password.clear();
             task.FtpTargets = {{{0, QString()}, false}};
         },
         u"password"_s},
        {"an SFTP host key nothing vouches for",
         [&] {
             task.FtpServers = {SftpTaskServerFor(ssh, 0, ssh.dataDir())};
             task.FtpTargets = {{{0, QString()}, false}};
         },
         u"HostKey="_s},
        {"gpg that cannot sign",
         [&] {
             relayon.environment().insert(u"GNUPGHOME"_s, gpg.path());
             task.CreatePgp = true;
             task.PgpID = u"0000000000000000DEADBEEFDEADBEEF"_s;
         },
         u"signed"_s},
        {"a page template that is not there",
         [&] {
             task.FtpServers = {TaskServerFor(ftp)};
             task.HtmlPages = {{root + u"/web/missing.htt"_s, {0, u"www"_s}}};
         },
         u"missing.htt"_s},
        {"a full disk",
         [&] {
             if (full.isMounted()) {
                 full.fill(u"filler"_s);
                 task.TargetDirs.push_back({full.path() + u"/out"_s, false});
             }
         },
         full.isMounted() ? u"No space left"_s : u"Template"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        task.FtpServers.clear();
        task.FtpTargets.clear();
        task.HtmlPages.clear();
        task.CreatePgp = false;
        task.TargetDirs = {{root + u"/out"_s, false}};
        if (!full.isMounted() && std::string_view(c.what) == "a full disk")
            task.VersionInfoFile = root + u"/web/none.ver"_s; // an error all the same
        QFile::remove(reportFile());
        c.arrange();

        const ProcessResult r = run();
        task.VersionInfoFile.clear();
        EXPECT_EQ(r.exitCode, 2) << describe(r);
        EXPECT_TRUE(r.err.contains(c.onStderr, Qt::CaseInsensitive)) << describe(r);
        // Each failure the report lists is on standard error as well.
        const QJsonArray errors = report()[u"errors"_s].toArray();
        EXPECT_FALSE(errors.isEmpty()) << describe(r);
        for (const QJsonValue &error : errors)
            EXPECT_TRUE(r.err.contains(error.toString())) << error.toString().toStdString() << "\n" << describe(r);
        const QStringList out = r.out.trimmed().split(u'\n');
        EXPECT_TRUE(out.contains(u"Finished with errors"_s)) << describe(r);
        EXPECT_FALSE(out.contains(u"Done"_s)) << describe(r);
    }
}
