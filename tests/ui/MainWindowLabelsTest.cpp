// The labels of the progress window follow the run: the previous target's
// folder does not stay while the next one connects, and the result names
// no target.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "ui/TransferStatus.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

TFtpSettings serverOf(const FtpTestServer &ftp, qint32 id, const QString &password)
{
    TFtpSettings s;
    s.ID = id;
    s.FtpPar.Host = ftp.host();
    s.FtpPar.Port = ftp.port();
    s.FtpPar.Username = ftp.user();
    s.FtpPar.Password = password.toUtf8();
    s.FtpPar.Directory = ftp.remoteDir();
    return s;
}

struct TLabels {
    QString action, dest, dir, status;
};

TLabels labelsOf(const TTransferStatus *status)
{
    const auto text = [status](const char *name) {
        return status->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    return {text("ActionLabel"), text("DestLabel"), text("DirLabel"), text("StatusLabel")};
}

class MainWindowLabels : public MainWindowTest {};

} // namespace

TEST_F(MainWindowLabels, NothingOfThePreviousTargetStays)
{
    FtpTestServer good;
    RELAYON_REQUIRE_FTP_SERVER(good);
    FtpTestServer refusing;
    RELAYON_REQUIRE_FTP_SERVER(refusing);
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.FtpServers = {serverOf(good, 1, good.password()), serverOf(refusing, 2, u"not-the-password"_s)};
    task.FtpTargets = {{{1, u"beta"_s}, false}, {{2, u"stable"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    TTransferStatus *status = form->transferStatus();
    TLabels atError;
    TLabels atEnd;
    modals
        .then([&](QWidget *window) {
            atError = labelsOf(status);
            qobject_cast<QMessageBox *>(window)->accept();
        })
        .then([&](QWidget *window) {
            ASSERT_EQ(window, status);
            atEnd = labelsOf(status);
            status->findChild<QPushButton *>(u"Button"_s)->click();
        });
    click(form->btnCopy);
    expectScriptDone();

    // While the second server refuses the login, the window is about it.
    EXPECT_EQ(atError.action, u"Connecting to FTP server"_s);
    EXPECT_TRUE(atError.dest.contains(QString::number(refusing.port()))) << atError.dest.toStdString();
    EXPECT_EQ(atError.dir, QString()) << "the first target's folder";
    EXPECT_TRUE(atError.status.contains(u"failed"_s)) << atError.status.toStdString();
    // The result is the run's.
    EXPECT_EQ(atEnd.action, QString());
    EXPECT_EQ(atEnd.dest, QString());
    EXPECT_EQ(atEnd.dir, QString());
}

