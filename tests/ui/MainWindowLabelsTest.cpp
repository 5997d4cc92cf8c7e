// The labels of the progress window say what the run does now, for the
// target it does it for: nothing of the previous target stays when the run
// turns to the next (an FTP server, an SFTP server, a server that refuses
// the login, one whose password is asked for), the action says "Copying
// to" while files go to a folder, and the result names no target.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/SftpTestSettings.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"
#include "ui/PasswordDialog.h"
#include "ui/TransferStatus.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct TLabels {
    QString action, dest, dir, status;

    std::string describe() const
    {
        return QStringList{action, dest, dir, status}.join(u" | "_s).toStdString();
    }
};

TLabels labelsOf(const TTransferStatus *status)
{
    const auto text = [status](const char *name) {
        return status->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    return {text("ActionLabel"), text("DestLabel"), text("DirLabel"), text("StatusLabel")};
}

QStringList linesOf(const TTransferStatus *status)
{
    QStringList lines;
    const auto *list = status->findChild<QListWidget *>();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

class MainWindowLabels : public MainWindowTest {};

} // namespace

TEST_F(MainWindowLabels, TheLabelsFollowTheRunFromTargetToTarget)
{
    FtpTestServer good;
    RELAYON_REQUIRE_FTP_SERVER(good);
    FtpTestServer asking; // the task keeps no password for it
    RELAYON_REQUIRE_FTP_SERVER(asking);
    FtpTestServer refusing({.faults = {.refuseLogin = true}});
    RELAYON_REQUIRE_FTP_SERVER(refusing);
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    makeReleaseTree();
    CopyTask task = releaseTask();
    TFtpSettings sftp = SftpTaskServerFor(ssh, 2, ssh.dataDir() + u"/pub"_s);
    sftp.FtpPar.HostKey = ssh.hostKeyFingerprint();
    TFtpSettings withoutPassword = TaskServerFor(asking, 4);
    withoutPassword.FtpPar.Password.clear();
    task.FtpServers = {TaskServerFor(good, 1), sftp, withoutPassword, TaskServerFor(refusing, 3)};
    task.FtpTargets = {{{1, u"beta"_s}, false}, {{2, QString()}, false}, {{4, u"gamma"_s}, false},
                       {{3, u"one"_s}, false}, {{3, u"two"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    TTransferStatus *status = form->transferStatus();
    TLabels atPassword;
    TLabels atError;
    TLabels atEnd;
    QStringList lines;
    modals
        .then([&](QWidget *window) {
            atPassword = labelsOf(status);
            auto *dialog = qobject_cast<TPasswordDialog *>(window);
            ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
            dialog->edtPwd->setText(asking.password());
            dialog->OKBtn->click();
        })
        .then([&](QWidget *window) {
            atError = labelsOf(status);

            qobject_cast<QMessageBox *>(window)->accept();
        })
        .then([&](QWidget *window) {
            ASSERT_EQ(window, status);
            atEnd = labelsOf(status);
            lines = linesOf(status);
            status->findChild<QPushButton *>(u"Button"_s)->click();
        });
    // What the window shows whenever the run lets it draw.
    QList<TLabels> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (status->isVisible() && !status->showsResult())
            seen << labelsOf(status);
    });
    poll.start(1);
    click(form->btnCopy);
    poll.stop();
    expectScriptDone();
    const QString shown = lines.join(u'\n');

    const QString ftpUrl = u"ftp://127.0.0.1:"_s + QString::number(good.port());
    const QString sftpUrl = u"sftp://"_s + ssh.host() + u':' + QString::number(ssh.port());
    bool copied = false;
    for (const TLabels &labels : std::as_const(seen)) {
        SCOPED_TRACE(labels.describe());
        // A folder on show is one the run copies to.
        if (!labels.dir.isEmpty()) {
            copied = true;
            EXPECT_EQ(labels.action, u"Copying to"_s);
        }
        if (labels.dest.startsWith(sftpUrl)) {
            EXPECT_NE(labels.action, u"Connecting to FTP server"_s);
        }
        if (labels.dest.startsWith(ftpUrl)) {
            EXPECT_NE(labels.action, u"Connecting to SFTP server"_s);
        }
        if (labels.dest.isEmpty()) {
            EXPECT_FALSE(labels.action.startsWith(u"Connecting"_s));
        }
    }
    EXPECT_TRUE(copied) << "the window never showed a folder";
    EXPECT_TRUE(QFileInfo::exists(ssh.dataDir() + u"/pub/Setup-4.7.exe"_s)) << shown.toStdString();
    EXPECT_TRUE(QFileInfo::exists(asking.rootDir() + u"/gamma/Setup-4.7.exe"_s)) << shown.toStdString();

    // The password is asked for after the SFTP target: the window is about
    // the server that asks, and keeps nothing of the target before it.
    SCOPED_TRACE(shown.toStdString());
    EXPECT_EQ(atPassword.action, u"Connecting to FTP server"_s) << atPassword.describe();
    EXPECT_TRUE(atPassword.dest.contains(QString::number(asking.port()))) << atPassword.describe();
    EXPECT_EQ(atPassword.dir, QString()) << atPassword.describe();
    EXPECT_EQ(atPassword.status, QString()) << atPassword.describe();
    // The server that refuses the login.
    EXPECT_EQ(atError.action, u"Connecting to FTP server"_s) << atError.describe();
    EXPECT_TRUE(atError.dest.contains(QString::number(refusing.port()))) << atError.describe();
    EXPECT_EQ(atError.dir, QString()) << atError.describe();
    EXPECT_TRUE(atError.status.contains(u"failed"_s)) << atError.describe();
    // Its next target is skipped, and the line says which.
    const QString two = u"ftp://127.0.0.1:"_s + QString::number(refusing.port()) + refusing.remoteDir() + u"/two"_s;
    const QString log = QString::fromUtf8(ReadFile(root + u"/tasks/run.log"_s));
    EXPECT_EQ(log.count(u"  Skip copy to "_s + two + u": the connection to this server failed before"_s), 1) << log.toStdString();
    EXPECT_EQ(log.count(u"Skip copy to"_s), 1) << log.toStdString();
    // The result is the run's.
    EXPECT_EQ(atEnd.action, QString()) << atEnd.describe();
    EXPECT_EQ(atEnd.dest, QString()) << atEnd.describe();
    EXPECT_EQ(atEnd.dir, QString()) << atEnd.describe();
}
