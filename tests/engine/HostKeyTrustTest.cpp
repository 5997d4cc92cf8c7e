// A host key that nothing vouches for is put to the user; one the user
// trusts is the task's from then on, and is not asked for again.

#include "engine/PublishingPhase.h"
#include "engine/ReleaseRun.h"
#include "testsupport/RecordingHost.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SshTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// One publishing phase of `task` with the setup `setup`; what the user
// answers is `host`'s.
void publish(CopyTask &task, RecordingHost &host, const QString &setup)
{
    TRunOptions options;
    options.waitPrompt = false;
    TReleaseRun run(task, host, options);
    run.state().releaseFile = setup;
    RunPublishingPhase(run, {});
}

} // namespace

TEST(HostKeyTrust, AKeyTheUserTrustsIsRememberedInTheTask)
{
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvironmentVariable noKnownHosts("HOME", QFile::encodeName(home.path()));
    const QString setup = home.filePath(u"Setup-1.0.exe"_s);
    QFile file(setup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("setup bytes") == 11);
    file.close();
    // Run as root, sshd logs in as another user, which writes the folder.
    const QString folder = ssh.dataDir() + u"/trust"_s;

    CopyTask task;
    TFtpSettings server;
    server.FtpPar.Protocol = TServerProtocol::Sftp;
    server.FtpPar.Host = ssh.host();
    server.FtpPar.Port = ssh.port();
    server.FtpPar.Username = ssh.user();
    server.FtpPar.SshAuth = TSshAuth::KeyFile;
    server.FtpPar.KeyFile = ssh.clientKeyPath();
    server.FtpPar.Directory = folder;
    task.FtpServers = {server};
    task.FtpTargets = {{{0, QString()}, false}};
    const QString asked = u"trust? "_s + ssh.host() + u':' + QString::number(ssh.port()) + u" ED25519 "_s
        + ssh.hostKeyFingerprint();

    RecordingHost refusing;
    publish(task, refusing, setup);
    EXPECT_TRUE(refusing.events.contains(asked)) << refusing.events.join(u'\n').toStdString();
    EXPECT_TRUE(task.FtpServers[0].FtpPar.HostKey.isEmpty());
    EXPECT_FALSE(task.Modified);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing goes to a server nobody vouched for";

    task.FtpServers[0].ConnectionError = false;
    RecordingHost trusting;
    trusting.trustKey = true;
    publish(task, trusting, setup);
    EXPECT_TRUE(trusting.events.contains(asked)) << trusting.events.join(u'\n').toStdString();
    EXPECT_EQ(task.FtpServers[0].FtpPar.HostKey, ssh.hostKeyFingerprint());
    EXPECT_TRUE(task.Modified) << "the window offers to save the remembered key";
    EXPECT_TRUE(QFileInfo::exists(folder + u"/Setup-1.0.exe"_s));

    RecordingHost later;
    publish(task, later, setup);
    EXPECT_TRUE(later.events.filter(u"trust?"_s).isEmpty()) << "a remembered key is not asked for again";
    EXPECT_TRUE(later.events.filter(u"error box"_s).isEmpty()) << later.events.join(u'\n').toStdString();
}
