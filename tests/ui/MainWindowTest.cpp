// The main window driven as a user drives it: building, saving and loading
// a task, the rules for unsaved changes, removals and the derived displays.

#include "MainWindowFixture.h"

#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Gives the two column texts of a row. A row that does not exist gives an empty list, so a
// comparison fails instead of following a null pointer.
QStringList rowOf(const QTreeWidget *list, int row)
{
    const QTreeWidgetItem *item = list->topLevelItem(row);
    return item ? QStringList{item->text(0), item->text(1)} : QStringList();
}

// The key ID question of the signature option.
ModalScript::Step EnterKeyId(const QString &id, QString *title = nullptr)
{
    // The step runs later, when the dialog is up, so the ID is captured by value. What title
    // points to must still exist at that time.
    return [id, title](QWidget *window) {
        auto *input = qobject_cast<QInputDialog *>(window);
        ASSERT_NE(input, nullptr);
        // Read before accept() closes the dialog.
        if (title)
            *title = input->windowTitle() + u'|' + input->labelText();
        input->setTextValue(id);
        input->accept();
    };
}

} // namespace

TEST_F(MainWindowTest, BuildsATaskFromNothingAndFindsEveryValueAfterLoadingIt)
{
    makeReleaseTree();
    WriteFileOrFail(root + u"/docs/page.htt"_s, "<html></html>");
    for (const char *folder : {"/out", "/tasks", "/web"})
        QDir().mkpath(root + QString::fromLatin1(folder));
    openWindow();
    EXPECT_EQ(form->taskHistory(), QStringList{u"[New Task]"_s});
    EXPECT_EQ(form->cbTaskName->currentText(), u"[New Task]"_s);
    EXPECT_TRUE(form->windowTitle().startsWith(u"Copy setups with version info (Version "_s));

    modals.then(ChooseFiles({root + u"/build/App.exe"_s}));
    click(form->btnExeFile);
    modals.then(ChooseFiles({root + u"/build/Setup.exe"_s}));
    click(form->btnSetup);
    typeInto(form->edProjPrefix, u"myapp"_s);
    click(form->rgLevelItems->button(1));
    click(form->rgKeepItems->button(2));

    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    EXPECT_EQ(form->edVersionSetup->text(), u"Setup-4.7.exe"_s);
    click(form->cbHash);
    click(form->cbChecksumList);
    QDir().mkpath(root + u"/reports"_s);
    modals.then(ChooseFiles({root + u"/reports/run.json"_s})); // the file need not exist yet
    click(form->btnReportFile);
    modals.then(ChooseFiles({root + u"/web/myapp.ver"_s})); // need not exist yet
    click(form->btnVersionInfoFile);
    modals.then(ChooseFiles({root + u"/docs/readme.txt"_s, root + u"/docs/license.txt"_s}));
    click(form->btnAddFiles);
    form->lbFiles->item(0)->setCheckState(Qt::Checked);

    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    modals.then(EnterServer(u"ftp.example.org"_s, u"ann"_s, u"pa ss"_s, u"pub"_s));
    click(form->btnAddFtpServer);
    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    QDir().mkpath(root + u"/out"_s); // the chooser takes folders that exist
    modals.then(ChooseFolder(root + u"/out"_s));
    click(form->btnAddDirs);
    form->lbDirs->item(0)->setCheckState(Qt::Checked);
    modals.then(ChooseTarget(0, u"beta"_s));
    click(form->btnAddFtpTarget);
    form->PageControl->setCurrentIndex(TMainForm::tsHtml);
    modals.then(ChooseFiles({root + u"/docs/page.htt"_s})).then(ChooseTarget(0, u"www"_s));
    click(form->btnAddHtml);

    // Never saved: "Save" asks for the name.
    const QString taskFile = root + u"/tasks/myapp.rlt"_s;
    modals.then(ChooseFiles({taskFile}));
    click(form->btnSave);
    expectScriptDone();
    EXPECT_FALSE(form->task().isModified());
    const QByteArray saved = ReadFile(taskFile);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(form->taskHistory().value(0), taskFile);

    // A new start opens the newest task of the history.
    closeWindow();
    openWindow();
    EXPECT_EQ(form->cbTaskName->currentText(), taskFile);
    EXPECT_EQ(form->PageControl->currentIndex(), int(TMainForm::tsBasic));
    EXPECT_EQ(form->edExeFile->text(), root + u"/build/App.exe"_s);
    EXPECT_EQ(form->edSetupFile->text(), root + u"/build/Setup.exe"_s);
    EXPECT_EQ(form->edProjPrefix->text(), u"myapp"_s);
    EXPECT_EQ(form->rgLevelItems->checkedId(), 1);
    EXPECT_EQ(form->rgKeepItems->checkedId(), 2);
    EXPECT_EQ(form->task().Version, u"4.7.3.12"_s);
    EXPECT_TRUE(form->cbHash->isChecked());
    EXPECT_TRUE(form->cbChecksumList->isChecked());
    EXPECT_EQ(form->edReportFile->text().toStdString(), QString(root + u"/reports/run.json"_s).toStdString());
    EXPECT_EQ(form->edVersionInfoFile->text(), root + u"/web/myapp"_s);
    EXPECT_EQ(StateOf(form->lbFiles).texts, (QStringList{root + u"/docs/readme.txt"_s, root + u"/docs/license.txt"_s}));
    EXPECT_EQ(StateOf(form->lbFiles).marks, (QList<bool>{true, false}));
    EXPECT_EQ(StateOf(form->lbDirs).texts, QStringList{root + u"/out/"_s});
    EXPECT_EQ(StateOf(form->lbDirs).marks, QList<bool>{true});
    EXPECT_EQ(StateOf(form->lbFtpServer).texts, QStringList{u"ftp://ftp.example.org:21/pub"_s});
    EXPECT_EQ(StateOf(form->lbFtp).texts, QStringList{u"ftp://ftp.example.org:21/pub/beta"_s});
    EXPECT_EQ(rowOf(form->lvHtml, 0), (QStringList{root + u"/docs/page.htt"_s, u"ftp://ftp.example.org:21/pub/www"_s}));
    EXPECT_EQ(form->task().FtpServers.at(0).FtpPar.Password, QByteArray("pa ss"));

    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    EXPECT_EQ(form->lbFtpServer->currentRow(), 0) << "entering the tab selects the first server";
    EXPECT_EQ(form->edServer->text(), u"ftp.example.org"_s);
    EXPECT_EQ(form->edPort->text(), u"21"_s);
    EXPECT_EQ(form->edUser->text(), u"ann"_s);
    EXPECT_EQ(form->edDir->text(), u"pub"_s);
    EXPECT_TRUE(form->laPass->isVisible());
    EXPECT_EQ(form->laStatus->text(), u"Secure mode: \nNo"_s);
    EXPECT_TRUE(form->edServer->isReadOnly() && form->edPort->isReadOnly() && form->edDir->isReadOnly()
                && form->edUser->isReadOnly());

    // Saved again unchanged, the file keeps every byte.
    click(form->btnSave);
    EXPECT_EQ(ReadFile(taskFile), saved);
}

TEST_F(MainWindowTest, OnlyChangesOfTheTaskAskToSaveIt)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    // The row about a target's mark needs an entry to tick.
    task.TargetDirs = {{root + u"/out/"_s, false}};
    const QString file = saveTask(task, u"a.rlt"_s);
    const QByteArray original = ReadFile(file);
    // The signature option can be used only when GnuPG is present; without this its click would do
    // nothing.
    gpgInstalled = true;
    // Each row makes one edit and tells whether it counts as a change of the task. The signature
    // option and the version info field are the edits that do not.
    const struct {
        const char *what;
        std::function<void(MainWindowTest &)> edit;
        bool modified;
    } rows[] = {
        {"nothing", [](MainWindowTest &) {}, false},
        {"signature option with key ID",
         [](MainWindowTest &t) {
             QString question;
             // The option is on the Files tab, which has to be in front before it can be clicked.
             t.form->PageControl->setCurrentIndex(TMainForm::tsFiles);
             t.modals.then(EnterKeyId(u"0xABCD"_s, &question));
             t.click(t.form->cbGpgSig);
             EXPECT_EQ(question, u"Create OpenPGP signature|Key ID:"_s);
             // The task does take over the key ID and the option, yet the row expects it to count
             // as unmodified. Closing then asks nothing.
             EXPECT_EQ(t.form->task().PgpID, u"0xABCD"_s);
             EXPECT_TRUE(t.form->task().CreatePgp);
         },
         false},
        {"typing the version info file", [](MainWindowTest &t) { QTest::keyClicks(t.form->edVersionInfoFile, u"v"_s); },
         false},
        {"typing the prefix", [](MainWindowTest &t) { t.typeInto(t.form->edProjPrefix, u"x"_s); }, true},
        {"typing the exe file", [](MainWindowTest &t) { QTest::keyClicks(t.form->edExeFile, u"x"_s); }, true},
        {"the setup file by typing", [](MainWindowTest &t) { QTest::keyClicks(t.form->edSetupFile, u"x"_s); }, true},
        {"a level", [](MainWindowTest &t) { t.click(t.form->rgLevelItems->button(3)); }, true},
        {"the retention", [](MainWindowTest &t) { t.click(t.form->rgKeepItems->button(4)); }, true},
        {"the checksum option",
         [](MainWindowTest &t) {
             t.form->PageControl->setCurrentIndex(TMainForm::tsFiles);
             t.click(t.form->cbHash);
         },
         true},
        {"the checksum list option",
         [](MainWindowTest &t) {
             t.form->PageControl->setCurrentIndex(TMainForm::tsFiles);
             t.click(t.form->cbChecksumList);
         },
         true},
        {"a target's mark", [](MainWindowTest &t) { t.form->lbDirs->item(0)->setCheckState(Qt::Checked); }, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row loads the file afresh, so an edit from the row before cannot influence the
        // result.
        openWindow({file});
        // The edits stand in a table outside any single window, so they get the fixture and reach
        // the current window through it.
        row.edit(*this);
        EXPECT_EQ(form->task().isModified(), row.modified);
        // Stays empty when no box appears, which is what the unmodified rows compare against.
        QString question;
        if (row.modified)
            modals.then(Answer(QMessageBox::No, &question));
        closeWindow();
        expectScriptDone();
        EXPECT_EQ(question, row.modified ? u"Save modified task?"_s : QString());
    }
    // Covers the unmodified rows too: they get no question, and closing must not write the file
    // either.
    EXPECT_EQ(ReadFile(file), original) << "every answer was No";
}

TEST_F(MainWindowTest, LoadAndNewReplaceAModifiedTaskAfterAsking)
{
    makeReleaseTree();
    const QString first = saveTask(releaseTask(), u"first.rlt"_s);
    CopyTask other = releaseTask();
    other.Prefix = u"other"_s;
    const QString second = saveTask(other, u"second.rlt"_s);
    openWindow({first});
    typeInto(form->edProjPrefix, u"changed"_s);

    modals.then(Answer(QMessageBox::No));
    modals.then(CheckFileDialog(
        [&](QFileDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), u"Select Relayon task"_s);
            EXPECT_EQ(dialog->nameFilters(), QStringList{u"Copy tasks (*.rlt)"_s});
            EXPECT_EQ(dialog->directory().absolutePath(), root + u"/tasks"_s);
        },
        {second}));
    click(form->btnLoad);
    expectScriptDone();
    EXPECT_EQ(form->edProjPrefix->text(), u"other"_s);
    EXPECT_FALSE(form->task().isModified());
    EXPECT_EQ(form->taskHistory(), (QStringList{second, first}));

    // Choosing from the list loads too, once "No" was said.
    typeInto(form->edProjPrefix, u"changed again"_s);
    modals.then(Answer(QMessageBox::No));
    form->cbTaskName->setCurrentIndex(1);
    Q_EMIT form->cbTaskName->activated(1);
    expectScriptDone();
    EXPECT_EQ(form->edProjPrefix->text(), u"myapp"_s);
    EXPECT_EQ(form->cbTaskName->currentText(), first);

    // "New" asks, saves on Yes, and keeps what a new task keeps.
    typeInto(form->edProjPrefix, u"saved"_s);
    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    click(form->cbHash);
    QString question;
    modals.then(Answer(QMessageBox::Yes, &question));
    click(form->btnNew);
    expectScriptDone();
    EXPECT_EQ(question, u"Save modified task?"_s);
    CopyTask reread;
    ResolveTaskName(reread, first);
    ASSERT_TRUE(LoadTask(reread).loaded);
    EXPECT_EQ(reread.Prefix, u"saved"_s);
    EXPECT_EQ(form->edProjPrefix->text(), QString());
    EXPECT_EQ(form->edExeFile->text(), QString());
    EXPECT_EQ(form->rgLevelItems->checkedId(), 3);
    EXPECT_EQ(form->rgKeepItems->checkedId(), 1);
    EXPECT_TRUE(form->cbHash->isChecked()) << "kept by New";
    EXPECT_EQ(form->task().Version, u"4.7.3.12"_s) << "kept by New";
    EXPECT_EQ(form->cbTaskName->currentText(), u"[New Task]"_s);
    EXPECT_FALSE(form->task().isModified());
}

TEST_F(MainWindowTest, ServerIdsRemovalsAndDanglingTargets)
{
    QDir().mkpath(root + u"/tasks"_s);
    openWindow();
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    modals.then(EnterServer(u"one.example.org"_s, u"ann"_s, u"1"_s, u"a"_s));
    click(form->btnAddFtpServer);
    modals.then(EnterServer(u"two.example.org"_s, u"bob"_s, u"2"_s, u"b"_s));
    click(form->btnAddFtpServer);
    ASSERT_EQ(form->task().FtpServers.size(), 2u);
    EXPECT_EQ(form->task().FtpServers[0].ID, 0);
    EXPECT_EQ(form->task().FtpServers[1].ID, 1);
    EXPECT_EQ(form->lbFtpServer->currentRow(), 1);
    EXPECT_EQ(form->edServer->text(), u"two.example.org"_s);

    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    modals.then(ChooseTarget(1, u"beta"_s));
    click(form->btnAddFtpTarget);
    modals.then(ChooseTarget(0, QString()));
    click(form->btnAddFtpTarget);
    EXPECT_EQ(StateOf(form->lbFtp).texts, (QStringList{u"ftp://two.example.org:21/b/beta"_s, u"ftp://one.example.org:21/a"_s}));

    // The target of the removed server goes with it.
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    selectRow(form->lbFtpServer, 1);
    QString question;
    modals.then(Answer(QMessageBox::Yes, &question));
    click(form->btnRemFtpServer);
    EXPECT_TRUE(question.startsWith(u"The selected FTP server is used by:"_s)) << question.toStdString();
    EXPECT_EQ(StateOf(form->lbFtpServer).texts, QStringList{u"ftp://one.example.org:21/a"_s});
    EXPECT_EQ(form->lbFtpServer->currentRow(), 0) << "the index was past the end: the last entry";
    EXPECT_EQ(form->edServer->text(), u"one.example.org"_s);
    EXPECT_EQ(StateOf(form->lbFtp).texts, QStringList{u"ftp://one.example.org:21/a"_s});

    // Nothing refers to the removed server any more: its ID is free again.
    modals.then(EnterServer(u"three.example.org"_s, u"cy"_s, u"3"_s, QString()));
    click(form->btnAddFtpServer);
    EXPECT_EQ(form->task().FtpServers.back().ID, 1);

    // "No" removes nothing.
    modals.then(Answer(QMessageBox::No));
    click(form->btnRemFtpServer);
    EXPECT_EQ(form->lbFtpServer->count(), 2);

    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    modals.then(ChooseTarget(1, u"gamma"_s));
    click(form->btnAddFtpTarget);
    const QString file = root + u"/tasks/servers.rlt"_s;
    modals.then(ChooseFiles({file}));
    click(form->btnSaveAs);
    closeWindow();
    // The task has no exe file yet: no version to miss, no box.
    openWindow({file});
    expectScriptDone();
    EXPECT_EQ(StateOf(form->lbFtp).texts,
              (QStringList{u"ftp://one.example.org:21/a"_s, u"ftp://three.example.org:21/gamma"_s}));

    // Removing the last target selects the new last; removing the only one
    // leaves nothing selected.
    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    selectRow(form->lbFtp, 1);
    modals.then(Answer(QMessageBox::Yes, &question));
    click(form->btnRemFtpTarget);
    EXPECT_EQ(question, u"Remove selected FTP target from list?"_s);
    EXPECT_EQ(form->lbFtp->count(), 1);
    EXPECT_EQ(form->lbFtp->currentRow(), 0);
    modals.then(Answer(QMessageBox::Yes));
    click(form->btnRemFtpTarget);
    EXPECT_EQ(form->lbFtp->count(), 0);
    EXPECT_TRUE(form->task().FtpTargets.empty());
    modals.then(Answer(QMessageBox::No));
    closeWindow();
    expectScriptDone();
}

TEST_F(MainWindowTest, FilesDirectoriesAndPages)
{
    makeReleaseTree();
    WriteFileOrFail(root + u"/docs/new.txt"_s, "new");
    WriteFileOrFail(root + u"/web/first.htt"_s, "1");
    WriteFileOrFail(root + u"/web/second.htt"_s, "2");
    CopyTask task = releaseTask();
    task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}, {root + u"/docs/license.txt"_s, false}};
    task.TargetDirs = {{root + u"/a/"_s, false}, {root + u"/b/"_s, true}, {root + u"/c/"_s, false}};
    task.FtpServers = {TestServer(u"ftp.example.org"_s, 4)};
    const QString file = saveTask(task, u"lists.rlt"_s);
    openWindow({file});

    // "Replace selected file" keeps the mark.
    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    selectRow(form->lbFiles, 0);
    modals.then(CheckFileDialog(
        [&](QFileDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), u"Replace \"readme.txt\" by"_s);
            EXPECT_EQ(dialog->nameFilters(), (QStringList{u"Selected type (*.txt)"_s, u"All files (*)"_s}));
        },
        {root + u"/docs/new.txt"_s}));
    click(form->btnReplFile);
    EXPECT_EQ(StateOf(form->lbFiles).texts.value(0), root + u"/docs/new.txt"_s);
    EXPECT_EQ(StateOf(form->lbFiles).marks.value(0), true);

    // Several directories go at once; nothing stays selected.
    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    form->lbDirs->item(0)->setSelected(true);
    form->lbDirs->item(2)->setSelected(true);
    QString question;
    modals.then(Answer(QMessageBox::Yes, &question));
    click(form->btnRemDirs);
    EXPECT_EQ(question, u"Remove selected target directory from list?"_s);
    EXPECT_EQ(StateOf(form->lbDirs).texts, QStringList{root + u"/b/"_s});
    EXPECT_TRUE(form->lbDirs->selectedItems().isEmpty());
    EXPECT_EQ(form->task().TargetDirs.size(), 1u);

    // A template whose target dialog is cancelled adds no row, but the
    // next chooser starts in its folder.
    form->PageControl->setCurrentIndex(TMainForm::tsHtml);
    modals.then(ChooseFiles({root + u"/web/first.htt"_s})).then(Cancel());
    click(form->btnAddHtml);
    EXPECT_EQ(form->lvHtml->topLevelItemCount(), 0);
    modals.then(CheckFileDialog(
                    [&](QFileDialog *dialog) {
                        EXPECT_EQ(dialog->directory().absolutePath(), root + u"/web"_s);
                        EXPECT_EQ(dialog->nameFilters(), (QStringList{u"HTML templates (*.htt)"_s, u"All files (*)"_s}));
                    },
                    {root + u"/web/first.htt"_s}))
        .then(ChooseTarget(0, u"www"_s));
    click(form->btnAddHtml);
    modals.then(ChooseFiles({root + u"/web/second.htt"_s})).then(ChooseTarget(0, QString()));
    click(form->btnAddHtml);
    EXPECT_EQ(rowOf(form->lvHtml, 1), (QStringList{root + u"/web/second.htt"_s, u"ftp://ftp.example.org:21/pub"_s}));
    EXPECT_EQ(form->lvHtml->currentItem(), form->lvHtml->topLevelItem(1)) << "the new row is selected";

    modals.then(Answer(QMessageBox::Yes, &question));
    click(form->btnRemHtml);
    EXPECT_EQ(question, u"Remove selected template from list?"_s);
    EXPECT_EQ(form->lvHtml->topLevelItemCount(), 1);
    EXPECT_EQ(form->lvHtml->currentItem(), form->lvHtml->topLevelItem(0)) << "the last row";
    ASSERT_EQ(form->task().HtmlPages.size(), 1u);
    EXPECT_EQ(form->task().HtmlPages[0].Target, (TVarField{4, u"www"_s}));

    // Replacing the template, then cancelling the target dialog: the row
    // shows the new template and the task counts as changed.
    modals.then(ChooseFiles({root + u"/web/second.htt"_s})).then(Cancel());
    click(form->btnReplHtml);
    EXPECT_EQ(rowOf(form->lvHtml, 0), (QStringList{root + u"/web/second.htt"_s, u"ftp://ftp.example.org:21/pub/www"_s}));
    EXPECT_TRUE(form->task().isModified());
    modals.then(Answer(QMessageBox::No));
    closeWindow();
    expectScriptDone();
}

TEST_F(MainWindowTest, VersionedSetupNameIsShownWhenTheFilesTabOpens)
{
    makeReleaseTree();
    const QString file = saveTask(releaseTask(), u"a.rlt"_s);
    openWindow({file});
    // The display is worked out when the tab is entered, so the switch must come before the check.
    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    EXPECT_EQ(form->edVersionSetup->text(), u"Setup-4.7.exe"_s);

    // A change shows up only the next time the tab opens.
    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
    click(form->rgLevelItems->button(3));
    // The text is still the old one, because the level was changed while another tab was in front.
    EXPECT_EQ(form->edVersionSetup->text(), u"Setup-4.7.exe"_s);
    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    EXPECT_EQ(form->edVersionSetup->text(), u"Setup-4.7.0312.exe"_s);

    // An empty setup field leaves the display as it was.
    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
    form->edSetupFile->clear();
    form->PageControl->setCurrentIndex(TMainForm::tsFiles);
    // The name from the last visit stays; it is neither emptied nor worked out from an empty file
    // name.
    EXPECT_EQ(form->edVersionSetup->text(), u"Setup-4.7.0312.exe"_s);
    // The changed level and the emptied setup field are unsaved, so the question on closing the
    // window needs an answer.
    modals.then(Answer(QMessageBox::No));
}

// A refused choice must leave no trace: the field, the version and the modified state are checked
// against the task as it was loaded.
TEST_F(MainWindowTest, AnExeWithoutVersionIsRefused)
{
    makeReleaseTree();
    const QString file = saveTask(releaseTask(), u"a.rlt"_s);
    const QString bare = root + u"/build/nofileversion64.exe"_s;
    // Stops the test when the copy fails, since the chooser below has to pick this file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/nofileversion64.exe"), bare));
    openWindow({file});
    QString text;
    modals.then(CheckFileDialog(
                    [&](QFileDialog *dialog) {
                        EXPECT_EQ(dialog->windowTitle(), u"Select exe file with version info"_s);
                        EXPECT_EQ(dialog->nameFilters(), (QStringList{u"Exe files (*.exe)"_s, u"All files (*)"_s}));
                        // The chooser starts beside the exe file already in the field, not in the
                        // folder of the task.
                        EXPECT_EQ(dialog->directory().absolutePath(), root + u"/build"_s);
                    },
                    {bare}))
        .then(Answer(QMessageBox::Ok, &text));
    click(form->btnExeFile);
    expectScriptDone();
    // The message gives the full path in quotes on a line of its own.
    EXPECT_EQ(text, u"No version info found for:\n\""_s + bare + u'"');
    EXPECT_EQ(form->edExeFile->text(), root + u"/build/App.exe"_s);
    // The version of App.exe stays in force, so names built from it do not change.
    EXPECT_EQ(form->task().Version, u"4.7.3.12"_s);
    EXPECT_FALSE(form->task().isModified());
}
