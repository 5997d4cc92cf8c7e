// The progress window of runs from the main window against real servers:
// its labels follow the run (the previous target's folder does not stay
// while the next one connects, the result names no target), and a run with
// a failed target ends in red.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "ui/TransferStatus.h"

#include <QLabel>
#include <QListWidget>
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

class MainWindowProgress : public MainWindowTest {};

} // namespace

TEST_F(MainWindowProgress, NothingOfThePreviousTargetStays)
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

// A server refuses the login: the run ends in red with the number of
// failed targets, and the summary names the failure.
TEST_F(MainWindowProgress, ARunWithAFailedTargetEndsInRed)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    task.FtpServers = {serverOf(ftp, 0, u"not-the-password"_s)};
    task.FtpTargets = {{{0, u"beta"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    QString result;
    QColor colour;
    QStringList lines;
    const ModalScript::Step readResult = [&](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
        const auto *label = status->findChild<QLabel *>(u"StatusLabel"_s);
        result = label->text();
        colour = label->palette().color(QPalette::WindowText);
        const auto *list = status->findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        status->findChild<QPushButton *>(u"Button"_s)->click();
    };
    QString box;
    modals.then(Answer(QMessageBox::Ok, &box)).then(readResult);
    click(form->btnCopy);
    EXPECT_TRUE(modals.unexpected().isEmpty()) << modals.unexpected().join(u'\n').toStdString();
    EXPECT_EQ(result, u"Error during file transfer!\n1 of 2 target(s) failed"_s);
    EXPECT_EQ(colour, QColor(Qt::red));
    EXPECT_TRUE(box.contains(u"530"_s)) << box.toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(u": failed ("_s)) << lines.join(u'\n').toStdString();
}
