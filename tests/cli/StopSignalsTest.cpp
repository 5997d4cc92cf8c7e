// A CI job that is cancelled, or docker stop, ends the run with SIGTERM; a
// terminal that goes away sends SIGHUP. Either is Cancel: the running
// transfer stops at once, its temporary file goes, the report is written
// and the program ends with 3.

#include "cli/ConsoleRun.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/SftpTestSettings.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class StopSignals : public ConsoleRun {
protected:
    // Starts the run, sends `signal` once the upload of the setup began and
    // says how long the program took to end after it.
    ProcessResult stopDuringUpload(int signal, double &seconds)
    {
        saveTask();
        const std::unique_ptr<QProcess> p = relayon.start(
            {u"-force"_s, u"-continue"_s, u"--report="_s + reportFile(), taskFile()});
        EXPECT_TRUE(p->waitForStarted());
        QByteArray out;
        for (int i = 0; i < 600 && !out.contains("Setup file:"); ++i) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        // The first MiB is on its way and the connection then holds still.
        QThread::msleep(1000);
        ::kill(pid_t(p->processId()), signal);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(p->waitForFinished(90000));
        seconds = double(timer.elapsed()) / 1000.0;
        ProcessResult r;
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.out = QString::fromUtf8(out + p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
        return r;
    }
};

} // namespace

TEST_F(StopSignals, TerminateAndHangUpCancelAHeldTransferAndWriteTheReport)
{
    WriteFileOrFail(task.SetupFile, QByteArray(4 * 1024 * 1024, 'S'));
    task.TargetDirs.clear();
    struct Case {
        const char *what;
        int signal;
        bool sftp;
    };
    const Case cases[] = {
        {"SIGTERM, SFTP", SIGTERM, true},
        {"SIGHUP, SFTP", SIGHUP, true},
        {"SIGTERM, FTP", SIGTERM, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The connection that carries the setup holds still after its first
        // MiB: FTP's first upload, SFTP's second connection (the first
        // learns the host key).
        FtpTestServer ftp;
        RELAYON_REQUIRE_FTP_SERVER(ftp);
        SshTestServer ssh;
        RELAYON_REQUIRE_SSH_SERVER(ssh);
        FaultProxy proxy({.targetPort = c.sftp ? ssh.port() : ftp.port(), .cut = ProxyCut::Data,
                          .afterDataBytes = 1024 * 1024, .cutUpload = c.sftp ? 2 : 1, .stallAtCut = true,
                          .stream = c.sftp});
        RELAYON_REQUIRE_PROXY(proxy);
        QString serverFolder;
        if (c.sftp) {
            TFtpSettings sftp = SftpTaskServerFor(ssh, 0, ssh.dataDir() + u"/pub"_s, proxy.port());
            sftp.FtpPar.HostKey = ssh.hostKeyFingerprint();
            task.FtpServers = {sftp};
            serverFolder = ssh.dataDir() + u"/pub"_s;
        } else {
            task.FtpServers = {TaskServerFor(ftp, 0, proxy.host(), proxy.port())};
            serverFolder = ftp.rootDir();
        }
        task.FtpTargets = {{{0, QString()}, false}};
        QFile::remove(reportFile());

        double seconds = 0;
        const ProcessResult r = stopDuringUpload(c.signal, seconds);
        ASSERT_EQ(r.exitCode, 3) << describe(r) << proxy.log().toStdString();
        ASSERT_TRUE(proxy.log().contains(u"stalled"_s)) << proxy.log().toStdString();
        // The transfer stops at once, whatever the server: docker stop gives
        // 10 s before it kills.
        EXPECT_LT(seconds, 8.0) << describe(r);
        const QJsonObject written = report();
        EXPECT_EQ(written[u"exitCode"_s].toInt(), 3) << describe(r);
        const QJsonArray targets = written[u"targets"_s].toArray();
        ASSERT_EQ(targets.size(), 1) << describe(r);
        EXPECT_EQ(targets[0][u"status"_s].toString(), u"failed"_s);
        EXPECT_TRUE(targets[0][u"reason"_s].toString().startsWith(u"Terminated by user"_s)) << describe(r);
        EXPECT_EQ(FilesBelow(serverFolder), QStringList()) << "the temporary file is removed";
    }
}
