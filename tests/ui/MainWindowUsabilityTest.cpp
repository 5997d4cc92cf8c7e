// What a new user of the main window runs into: what the window tells at
// once, what it lets them choose, and what it asks before it loses work.

#include "MainWindowFixture.h"

#include "ui/FtpDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

QString exeVersionText(const TMainForm &form)
{
    const auto *label = form.findChild<QLabel *>(u"laExeVersion"_s);
    return label ? label->text() : u"<no version display>"_s;
}

} // namespace

TEST_F(MainWindowTest, TheChosenExesVersionAndTheSetupNameShowAtOnce)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.VersionFile.clear();
    openWindow({saveTask(task, u"a.rlt"_s)});
    EXPECT_EQ(exeVersionText(*form), QString()) << "no exe, no version";

    modals.then(ChooseFiles({root + u"/build/App.exe"_s}));
    click(form->btnExeFile);
    expectScriptDone();
    EXPECT_EQ(exeVersionText(*form), u"Version 4.7.3.12, setup name: Setup-4.7.exe"_s);

    // It follows the level and the setup file.
    click(form->rgLevelItems->button(3));
    EXPECT_EQ(exeVersionText(*form), u"Version 4.7.3.12, setup name: Setup-4.7.0312.exe"_s);
    typeInto(form->edSetupFile, root + u"/build/Other.msi"_s);
    EXPECT_EQ(exeVersionText(*form), u"Version 4.7.3.12, setup name: Other-4.7.0312.msi"_s);
    form->edSetupFile->clear();
    EXPECT_EQ(exeVersionText(*form), u"Version 4.7.3.12"_s);
    modals.then(Answer(QMessageBox::No));
}

TEST_F(MainWindowTest, ANewServerCanUseASecureConnection)
{
    openWindow();
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    bool secureOffered = false;
    modals.then([&](QWidget *window) {
        auto *dialog = qobject_cast<TFtpDialog *>(window);
        ASSERT_NE(dialog, nullptr);
        secureOffered = dialog->gbSecure->isEnabled();
        dialog->rbRequired->click();
        EnterServer(u"ftp.example.org"_s, u"ann"_s, u"1"_s, u"pub"_s)(window);
    });
    click(form->btnAddFtpServer);
    expectScriptDone();
    EXPECT_TRUE(secureOffered);
    ASSERT_EQ(form->task().FtpServers.size(), 1u);
    EXPECT_EQ(form->task().FtpServers[0].FtpPar.SecureMode, 2);
    modals.then(Answer(QMessageBox::No));
}

// A server in use names what uses it before it goes; what used it goes
// with it, so no target is left pointing at nothing.
TEST_F(MainWindowTest, RemovingAServerInUseNamesItsTargetsAndPages)
{
    CopyTask task;
    task.FtpServers = {TestServer(u"one.example.org"_s, 0), TestServer(u"two.example.org"_s, 1)};
    task.FtpTargets = {{{1, u"beta"_s}, false}, {{0, QString()}, false}};
    task.HtmlPages = {{root + u"/web/news.htt"_s, {1, u"www"_s}}};
    openWindow({saveTask(task, u"servers.rlt"_s)});
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);

    selectRow(form->lbFtpServer, 1);
    QString question;
    modals.then(Answer(QMessageBox::No, &question));
    click(form->btnRemFtpServer);
    EXPECT_EQ(question, u"The selected FTP server is used by:\n"
                        "  FTP target: ftp://two.example.org:21/pub/beta\n"
                        "  HTML page: news.htt\n\n"
                        "Remove the server and these entries from the lists?"_s);
    EXPECT_EQ(form->lbFtpServer->count(), 2);
    EXPECT_EQ(form->task().FtpTargets.size(), 2u);

    modals.then(Answer(QMessageBox::Yes));
    click(form->btnRemFtpServer);
    EXPECT_EQ(StateOf(form->lbFtpServer).texts, QStringList{u"ftp://one.example.org:21/pub"_s});
    EXPECT_EQ(StateOf(form->lbFtp).texts, QStringList{u"ftp://one.example.org:21/pub"_s});
    EXPECT_EQ(form->lvHtml->topLevelItemCount(), 0);
    EXPECT_TRUE(form->task().HtmlPages.empty());
    expectScriptDone();
    modals.then(Answer(QMessageBox::No));
}

} // namespace relayon::test
