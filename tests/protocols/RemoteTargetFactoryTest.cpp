// The protocol factory: every protocol a task file can name gets a target
// of its own kind, which writes to the communication log it is given.

#include "protocols/RemoteTargetFactory.h"

#include "base/CommLog.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/SshTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

QString readLog(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

TRemoteTargetHooks quietHooks(TCommLog &log)
{
    TRemoteTargetHooks hooks;
    hooks.interfaceWait = [] {
        QCoreApplication::processEvents();
        return false;
    };
    hooks.cancelled = [] { return false; };
    hooks.canAskPassword = [] { return false; };
    hooks.commLog = &log;
    return hooks;
}

} // namespace

// One log for a run's servers, whatever their protocol: each target's lines
// reach the file that was opened once, and no other file is made.
TEST(RemoteTargetFactory, EveryProtocolGetsItsTargetWritingToTheRunsLog)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    QTemporaryDir dir;
    TCommLog log;
    ASSERT_TRUE(log.setFileName(dir.filePath(u"comm.log"_s)));
    const TRemoteTargetHooks hooks = quietHooks(log);

    TFtpParams ftpPar = ClientParamsFor(ftp);
    ftpPar.Password = ftp.password().toUtf8();
    ftpPar.WriteLog = true;
    TFtpParams sftpPar;
    sftpPar.Protocol = TServerProtocol::Sftp;
    sftpPar.Host = ssh.host();
    sftpPar.Port = ssh.port();
    sftpPar.Username = ssh.user();
    sftpPar.SshAuth = TSshAuth::KeyFile;
    sftpPar.KeyFile = ssh.clientKeyPath();
    sftpPar.HostKey = ssh.hostKeyFingerprint();
    sftpPar.ConnTimeout = 10000;
    sftpPar.WriteLog = true;
    const struct {
        const char *name;
        TFtpParams par;
        QString kind, protocol, logged;
    } cases[] = {
        {"ftp", ftpPar, u"ftp"_s, u"FTP"_s, u"Sent "_s},
        {"sftp", sftpPar, u"sftp"_s, u"SFTP"_s, u"Connecting to "_s + ssh.host()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RemoteTargetKind(c.par), c.kind) << c.name;
        const std::unique_ptr<TRemoteTarget> target = MakeRemoteTarget(c.par, hooks);
        ASSERT_NE(target, nullptr) << c.name;
        EXPECT_EQ(target->info().protocol, c.protocol) << c.name;
        ASSERT_TRUE(target->prepare().ok()) << c.name;
        const TRemoteStatus connected = target->connect();
        EXPECT_TRUE(connected.ok()) << c.name << ": " << connected.text.toStdString();
        target->disconnect();
        const QString text = readLog(log.fileName());
        EXPECT_TRUE(text.contains(c.logged)) << c.name << "\n" << text.toStdString();
    }
    EXPECT_EQ(readLog(log.fileName()).count(QString(46, u'=')), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"comm.log"_s});
}

// A protocol without a line in the factory makes no target, and the run
// report has no kind for it.
TEST(RemoteTargetFactory, AProtocolTheProgramLacksMakesNoTarget)
{
    TCommLog log;
    TFtpParams par;
    par.Protocol = TServerProtocol(7);
    EXPECT_EQ(MakeRemoteTarget(par, quietHooks(log)), nullptr);
    EXPECT_TRUE(RemoteTargetKind(par).isEmpty());
}
