// What the server dialog lets a user set for an FTP server must reach the
// connection of a run: each setting, applied by the FTP target, shows in
// the commands the client sends.

#include "base/CommLog.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpRemoteTarget.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct SettingCase {
    const char *name;
    std::function<void(TFtpParams &)> set;
    QString expected;    // a line the communication log holds
    QString notExpected; // and one it must not
};

} // namespace

TEST(RunSettings, EveryDialogSettingReachesTheConnection)
{
    EnsureCoreApp();
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.bin"_s);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("release") == 7);
    }
    const SettingCase cases[] = {
        {"plain", [](TFtpParams &) {}, u": STOR My Setup.exe\r\n"_s, u"\"My Setup.exe\""_s},
        {"quotes", [](TFtpParams &p) { p.Quotes = true; }, u": STOR \"My Setup.exe\"\r\n"_s, u": STOR My Setup.exe"_s},
        {"lower case", [](TFtpParams &p) { p.CaseMode = TTextChange::tcLower; }, u": STOR my setup.exe\r\n"_s, {}},
        {"HOST command", [](TFtpParams &p) { p.UseHost = true; }, u": HOST "_s + server.host(), {}},
        {"active mode", [](TFtpParams &p) { p.Passive = false; }, u": PORT "_s, u": PASV"_s},
    };
    for (const SettingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString logName = dir.filePath(QString::fromLatin1(c.name) + u".txt"_s);
        TCommLog commLog;
        ASSERT_TRUE(commLog.setFileName(logName));
        TFtpParams par = ClientParamsFor(server);
        par.Password = server.password().toUtf8();
        par.WriteLog = true;
        c.set(par);
        {
            TRemoteTargetHooks hooks = QuietTargetHooks();
            hooks.commLog = &commLog;
            TFtpRemoteTarget target(par, hooks);
            ASSERT_TRUE(target.prepare().ok());
            const TRemoteStatus connected = target.connect();
            ASSERT_TRUE(connected.ok()) << connected.text.toStdString();
            ASSERT_TRUE(target.changeDir(server.remoteDir()).ok());
            const TRemoteStatus sent = target.upload(source, u"My Setup.exe"_s, [](qint64, qint64) {});
            EXPECT_TRUE(sent.ok()) << sent.text.toStdString();
            target.disconnect();
        }
        commLog.setActive(false);
        QFile logFile(logName);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        EXPECT_TRUE(log.contains(c.expected)) << c.expected.toStdString() << "\n" << log.toStdString();
        if (!c.notExpected.isEmpty()) {
            EXPECT_FALSE(log.contains(c.notExpected)) << c.notExpected.toStdString();
        }
    }
}
