#include "MainWindowFixture.h"

#include "app/Config.h"
#include "platform/Translate.h"
#include "tasks/TaskFile.h"
#include "testsupport/GuiApp.h"
#include "testsupport/TestFiles.h"
#include "ui/FtpDialog.h"
#include "ui/SelectFtpDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/TransferStatus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

// Installed on the application object, the filter sees the events of all widgets, so dialogs need
// not be known in advance.
ModalScript::ModalScript()
{
    EnsureGuiApp().installEventFilter(this);
}

ModalScript::~ModalScript()
{
    qApp->removeEventFilter(this);
}

// Steps run in the order they were added, one per modal window; returning the script allows
// chained calls.
ModalScript &ModalScript::then(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

void ModalScript::clear()
{
    m_steps.clear();
    m_unexpected.clear();
}

// Only watches: the event goes on to the widget as usual. The QPointer turns null if the window is
// destroyed before the timer fires, and the timer dies with this object.
bool ModalScript::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Answered once its own event loop runs.
        if (widget->isWindow() && widget->isModal())
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] { handle(window); });
    }
    return QObject::eventFilter(watched, event);
}

void ModalScript::handle(const QPointer<QWidget> &window)
{
    if (!window || !window->isVisible())
        return;
    // With no step queued, the window is noted and rejected so that its caller can go on; the test
    // fails later, when the notes are checked.
    if (m_steps.empty()) {
        const auto *box = qobject_cast<QMessageBox *>(window.data());
        m_unexpected << window->windowTitle() + u": "_s + (box ? box->text() : QString());
        if (auto *dialog = qobject_cast<QDialog *>(window.data()))
            dialog->reject();
        return;
    }
    // Taken off the queue before it runs: a step's click may open another modal window, whose
    // handle() call then runs inside this one and needs the following step.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step(window);
    // A step that failed halfway must not leave the test waiting.
    if (window && window->isVisible()) {
        m_unexpected << window->windowTitle() + u": left open"_s;
        if (auto *dialog = qobject_cast<QDialog *>(window.data()))
            dialog->reject();
    }
}

ModalScript::Step ChooseFiles(const QStringList &files)
{
    return CheckFileDialog({}, files);
}

// The check runs before anything is chosen, so it sees the dialog as the program set it up. An
// empty file list cancels the dialog.
ModalScript::Step CheckFileDialog(std::function<void(QFileDialog *)> check, const QStringList &files)
{
    return [check, files](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        // A failed ASSERT in a step leaves just this lambda; handle() then closes the window that
        // is still open.
        ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
        if (check)
            check(dialog);
        if (files.isEmpty()) {
            dialog->reject();
            return;
        }
        // As a click on the first file (which drops any other selection);
        // more files are typed into the name field.
        dialog->selectFile(files.first());
        // Only bare names are typed, each in double quotes, as in "a.txt" "b.txt". All files must
        // therefore lie in the folder of the first one.
        if (files.size() > 1) {
            QStringList names;
            for (const QString &file : files)
                names << QFileInfo(file).fileName();
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            ASSERT_NE(name, nullptr);
            name->setText(u'"' + names.join(u"\" \""_s) + u'"');
        }
        // The call is virtual, so QFileDialog's own version still runs and checks the name.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its accept()
        if (dialog->isVisible())
            dialog->reject(); // refused the name: the test sees nothing chosen
    };
}

// The text is stored when the box shows, not when the step is queued, so the string pointed to
// must live until then.
ModalScript::Step Answer(int button, QString *text)
{
    return [button, text](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        ASSERT_NE(box, nullptr) << window->windowTitle().toStdString();
        if (text)
            *text = box->text();
        QAbstractButton *target = box->button(QMessageBox::StandardButton(button));
        ASSERT_NE(target, nullptr) << box->text().toStdString();
        target->click();
    };
}

// A window that ignores Escape stays open and is noted by handle() as left open.
ModalScript::Step Cancel()
{
    return [](QWidget *window) { QTest::keyClick(window, Qt::Key_Escape); };
}

ModalScript::Step CloseResult(QStringList *lines)
{
    return [lines](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
        const auto *shown = status->findChild<QListWidget *>();
        for (int i = 0; lines && i < shown->count(); ++i)
            *lines << shown->item(i)->text();
        status->findChild<QPushButton *>()->click();
    };
}

// Return goes to the combo box's edit field, which exists only while the box is editable.
ModalScript::Step ChooseFolder(const QString &folder)
{
    return [folder](QWidget *window) {
        auto *dialog = qobject_cast<TShellDirDialog *>(window);
        ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
        dialog->cbxSelectedDir->setEditText(folder);
        QTest::keyClick(dialog->cbxSelectedDir->lineEdit(), Qt::Key_Return);
    };
}

// The folder is set after the server, so it is what stands in the field at the click, whatever the
// change of server did.
ModalScript::Step ChooseTarget(int index, const QString &subDir)
{
    return [index, subDir](QWidget *window) {
        auto *dialog = qobject_cast<TSelectFtpDialog *>(window);
        ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
        dialog->cbFtpServer->setCurrentIndex(index);
        dialog->edSubDir->setText(subDir);
        dialog->OKBtn->click();
    };
}

ModalScript::Step EnterServer(const QString &host, const QString &user, const QString &password,
                              const QString &dir)
{
    // Captures copies, since the step runs after this function has returned.
    return [=](QWidget *window) {
        auto *dialog = qobject_cast<TFtpDialog *>(window);
        ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
        dialog->cbServer->setEditText(host);
        dialog->cbUser->setEditText(user);
        dialog->edtFtpPwd->setText(password);
        dialog->cbDir->setEditText(dir);
        dialog->OKBtn->click();
    };
}

// Both lists run in parallel: marks[i] belongs to texts[i]. A partly checked item counts as
// unmarked.
ListState StateOf(const QListWidget *list)
{
    ListState state;
    for (int i = 0; i < list->count(); ++i) {
        state.texts << list->item(i)->text();
        state.marks << (list->item(i)->checkState() == Qt::Checked);
    }
    return state;
}

TFtpSettings TestServer(const QString &host, qint32 id)
{
    TFtpSettings server;
    server.ID = id;
    server.FtpPar.Host = host;
    server.FtpPar.Username = u"ann"_s;
    server.FtpPar.Directory = u"pub"_s;
    return server;
}

void MainWindowTest::SetUp()
{
    EnsureGuiApp();
    m_workingDir = QDir::currentPath();
    ASSERT_TRUE(m_dir.isValid());
    root = m_dir.path();
    for (const char *folder : {"/prog", "/config", "/docs"})
        QDir().mkpath(root + QString::fromLatin1(folder));
    iniName = root + u"/config/relayon.ini"_s;
}

// The window closes first, so that dialogs opened by closing it are still answered and counted.
void MainWindowTest::TearDown()
{
    if (form)
        closeWindow();
    EXPECT_TRUE(modals.unexpected().isEmpty()) << modals.unexpected().join(u'\n').toStdString();
    // Opening a task makes its folder the working directory, and this test's
    // folders go now; a server started by the next test would inherit it.
    QDir::setCurrent(m_workingDir);
    // A test that switched to German must not leave it to the next one.
    ActivateLanguage(u"en"_s, QString());
}

// Reads the ini file at the time of the call, so a test must write its settings before it opens
// the window.
TStartup MainWindowTest::startup(const QStringList &arguments) const
{
    TStartup s;
    s.paths.programDir = root + u"/prog/"_s;
    s.paths.programName = u"relayon"_s;
    s.paths.appPath = root + u"/config/"_s;
    s.paths.userPath = root + u"/docs/"_s;
    s.paths.iniName = iniName;
    s.cmd = ParseCommandLine(arguments);
    s.settings = ReadSettingsFile(iniName);
    s.config = TConfig::read(s.settings, s.paths.userPath);
    s.gpgInstalled = gpgInstalled;
    return s;
}

// Steps for dialogs that come up during the start must be queued before this call.
void MainWindowTest::openWindow(const QStringList &arguments)
{
    form = std::make_unique<TMainForm>(startup(arguments));
    form->show();
    form->FormShow();
    QApplication::processEvents();
}

// Resetting the pointer tells TearDown that there is no window left to close.
void MainWindowTest::closeWindow()
{
    form->close();
    form.reset();
}

void MainWindowTest::makeReleaseTree()
{
    QDir().mkpath(root + u"/build"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    WriteFileOrFail(root + u"/build/Setup.exe"_s, QByteArray(200000, 'S'));
    WriteFileOrFail(root + u"/docs/readme.txt"_s, "read me");
    WriteFileOrFail(root + u"/docs/license.txt"_s, "license");
}

// The paths point to files that makeReleaseTree() creates.
CopyTask MainWindowTest::releaseTask() const
{
    CopyTask task;
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/Setup.exe"_s;
    task.Prefix = u"myapp"_s;
    task.VersionLevel = 2;
    task.KeepVersion = 0;
    return task;
}

QString MainWindowTest::saveTask(CopyTask task, const QString &name) const
{
    const QString file = root + u"/tasks/"_s + name;
    QDir().mkpath(root + u"/tasks"_s);
    QString error;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(SaveTaskAs(task, file, &error)) << error.toStdString();
    return file;
}

// As a mouse click, wherever the button's label ends.
void MainWindowTest::click(QAbstractButton *button)
{
    // A disabled button would ignore click() silently, and one on a hidden tab page is not
    // visible: switch to its page first.
    ASSERT_TRUE(button->isEnabled() && button->isVisible()) << button->objectName().toStdString();
    button->click();
}

// The first key replaces the selected old text; an empty text sends no key and leaves the field as
// it was.
void MainWindowTest::typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void MainWindowTest::selectRow(QListWidget *list, int row)
{
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Queues its step before the click that opens the dialog, and shows the server page because
// click() needs a visible button. It ends on the basic page, whichever was open before. Steps
// still queued by the caller make the final check fail.
void MainWindowTest::editServer(int row, std::function<void(TFtpDialog *)> change)
{
    modals.then([change = std::move(change)](QWidget *window) {
        auto *dialog = qobject_cast<TFtpDialog *>(window);
        ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
        change(dialog);
        dialog->OKBtn->click();
    });
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    selectRow(form->lbFtpServer, row);
    click(form->btnEditFtpServer);
    expectScriptDone();
    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
}

void MainWindowTest::expectScriptDone()
{
    EXPECT_TRUE(modals.finished()) << "a window the test expected did not open";
    EXPECT_TRUE(modals.unexpected().isEmpty()) << modals.unexpected().join(u'\n').toStdString();
    // Starts the next part of the test afresh and keeps TearDown from reporting the same windows
    // again.
    modals.clear();
}

} // namespace relayon::test
