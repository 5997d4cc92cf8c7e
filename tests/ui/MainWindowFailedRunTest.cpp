// A run from the main window in which a server refuses the login: the
// progress window ends in red with the number of failed targets, and its
// summary names the failure.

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

TFtpSettings serverOf(const FtpTestServer &ftp, const QString &password)
{
    TFtpSettings s;
    s.FtpPar.Host = ftp.host();
    s.FtpPar.Port = ftp.port();
    s.FtpPar.Username = ftp.user();
    s.FtpPar.Password = password.toUtf8();
    s.FtpPar.Directory = ftp.remoteDir();
    return s;
}

class MainWindowFailedRun : public MainWindowTest {};

} // namespace

TEST_F(MainWindowFailedRun, ARunWithAFailedTargetEndsInRed)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    task.FtpServers = {serverOf(ftp, u"not-the-password"_s)};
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
