// The main window: start, closing, task files and the task list.

#include "ui/RelayonMain.h"

#include "ProgramVersion.h"
#include "app/Language.h"
#include "base/ConsoleText.h"
#include "ftp/ExtFtp.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "tasks/TaskFile.h"
#include "tasks/VersionNaming.h"
#include "ui/EditHistListDialog.h"
#include "ui/FtpDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PasswordDialog.h"
#include "ui/SelectFtpDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"
#include "ui/WindowPlacement.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Passed to LoadTask as its way to read a file's version, so the task code gets it from the
// caller.
bool readVersion(const QString &file, QString &version)
{
    return platform::ReadFileVersion(file, version);
}

} // namespace

// Read in FormShow and written both on a normal close and by saveStatusWindow; sharing the name
// here keeps them on one section.
QString StatusWindowSection()
{
    return u"StatusWindow"_s;
}

QString DirectoryChooserSection()
{
    return u"DirectoryChooser"_s;
}

// Shared by loadPlacement and savePlacement, which must agree on it.
QString MainWindowSection()
{
    return u"MainWindow"_s;
}

// The windows are created in the order the start sequence gives; the FTP
// settings dialog makes its proxy dialog itself.
TMainForm::TMainForm(const TStartup &start, QWidget *parent)
    : QMainWindow(parent), m_start(start), m_config(m_start.config), m_newTask(tx("[New Task]"))
{
    setObjectName(u"MainForm"_s);
    // "[*]" shows as "*" while the task has changes that are not saved.
    setWindowTitle(tx("Copy setups with version info") + u" ("_s + captionText() + u")[*]"_s);
    buildWidgets();
    connectButtons();
    connectEditing();
    connectLists();
    m_ftpDialog = std::make_unique<TFtpDialog>(this);
    m_dirDialog = std::make_unique<TShellDirDialog>(this);
    m_pwdDialog = std::make_unique<TPasswordDialog>(this);
    m_status = std::make_unique<TTransferStatus>(this);
    m_selectFtp = std::make_unique<TSelectFtpDialog>(this);
    m_viewer = std::make_unique<TShowTextDialog>(this);
    connect(m_status.get(), &TTransferStatus::cancelRequested, this, &TMainForm::cancelRequested);
    m_task.TaskPath = m_config.lastDir;
    // Edits mark the task in handlers all over the window (and its
    // dialogs); the title follows whenever the program has done its work.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainForm::showModifiedMark);
    // Where the start found the language; opening a task moves the working
    // directory later.
    m_languageFile = LanguageConfigFile(m_start.cmd, m_start.paths, QDir::currentPath());
    showTask();
}

// Defined here because the header merely declares the dialog classes, and unique_ptr needs the
// complete types to delete them.
TMainForm::~TMainForm() = default;

QString TMainForm::captionText()
{
    return ShortVersionText();
}

QStringList TMainForm::taskHistory() const
{
    return m_config.history.entries();
}

void TMainForm::connectButtons()
{
    connect(btnNew, &QPushButton::clicked, this, &TMainForm::btnNewClick);
    connect(btnLoad, &QPushButton::clicked, this, &TMainForm::btnLoadClick);
    connect(btnSave, &QPushButton::clicked, this, &TMainForm::btnSaveClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TMainForm::btnSaveAsClick);
    // activated is sent when the user picks an entry, not when code sets the index, so refilling
    // the box does not load a task.
    connect(cbTaskName, &QComboBox::activated, this, &TMainForm::cbTaskNameCloseUp);
    connect(cbTaskName, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmTasks->popup(cbTaskName->mapToGlobal(pos)); });
    connect(pmiEdit, &QAction::triggered, this, &TMainForm::pmiEditClick);
    connect(pmiClear, &QAction::triggered, this, &TMainForm::pmiClearClick);
    connect(btnInfo, &QToolButton::clicked, this, &TMainForm::btnInfoClick);
    connect(btnViewLog, &QToolButton::clicked, this, &TMainForm::btnViewLogClick);
    connect(btnTest, &QPushButton::clicked, this, &TMainForm::btnTestClick);
    connect(btnCopy, &QPushButton::clicked, this, &TMainForm::btnCopyClick);
    connect(btnQuit, &QPushButton::clicked, this, &TMainForm::btnQuitClick);
}

// --- start and close --------------------------------------------------------

bool TMainForm::askKeyPassword()
{
    // A reference into m_start: the typed password is stored there and outlives this call.
    TCertFiles &certs = m_start.certs;
    if (!certs.needsPassword())
        return true;
    return m_pwdDialog->Execute(tx("Secure FTP connection"),
                                tx("Enter the password to read the private key\r\n"
                                   "required to establish the SSL connection!"),
                                certs.sslPassword)
        == TPasswordResult::Ok;
}

void TMainForm::FormShow()
{
    // Window settings come first, then the task, so messages from loading it already find the
    // progress window's stored position in m_dlgPos.
    const TIniFile &settings = m_start.settings;
    loadPlacement(settings);
    m_status->loadSettings(settings, StatusWindowSection());
    m_dlgPos = m_status->dialogPosition();
    m_ftpDialog->loadSettings(settings);
    m_viewer->loadSettings(settings);
    m_dirDialog->loadSettings(settings, DirectoryChooserSection());

    ResolveTaskName(m_task, m_start.cmd.taskName);
    // The command-line task wins if its file exists; otherwise the first history entry is tried.
    // If that is no file either, or does not load, the window starts with a new task.
    if (!QFileInfo(m_task.TaskName).isFile() && !m_config.history.entries().isEmpty())
        ResolveTaskName(m_task, m_config.history.first());
    if (!loadTask(m_task.TaskName))
        makeNewTask();
    showTaskList();
    PageControl->setCurrentIndex(tsBasic);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The run reads the task and the windows this would destroy: it is
    // cancelled first, and the window closes once it has ended.
    if (m_running) {
        event->ignore();
        if (!m_quitAfterRun && askToCancelRun())
            m_quitAfterRun = true;
        return;
    }
    if (!m_closed) {
        if (!askToSave()) {
            event->ignore();
            return;
        }
        m_closed = true;
        writeSettingsOnClose();
    }
    event->accept();
}

// Back from another program, which may have built or removed a file.
void TMainForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showMissingFiles();
    QMainWindow::changeEvent(event);
}

void TMainForm::showModifiedMark()
{
    if (isWindowModified() != m_task.isModified())
        setWindowModified(m_task.isModified());
}

// [Config] is written from scratch (keeping [Cipher]); then every window
// adds its own section, which the rewrite would otherwise have dropped.
void TMainForm::writeSettingsOnClose()
{
    // The "[New Task]" entry stands for a task without a file and would mean nothing in the stored
    // list.
    m_config.history.removeAll(m_newTask);
    m_config.lastTask = m_task.TaskName;
    m_config.lastDir = m_task.TaskPath;
    const QString &iniName = m_start.paths.iniName;
    QString error;
    // When this fails, the window sections are not written either.
    if (!RewriteSettingsFile(iniName, m_config, &error)) {
        ErrorDialog(error);
        return;
    }
    // Read again after the rewrite. A copy taken earlier would put the old [Config] back when it
    // is saved below.
    TIniFile settings = ReadSettingsFile(iniName);
    m_status->saveSettings(settings, StatusWindowSection());
    m_ftpDialog->saveSettings(settings);
    m_viewer->saveSettings(settings);
    m_dirDialog->saveSettings(settings, DirectoryChooserSection());
    savePlacement(settings);
    if (!settings.save(iniName, &error))
        ErrorDialog(error);
    // A language given once on the command line stays for later starts.
    const QString language = m_start.cmd.lang.left(2).toLower();
    // Two lower-case letters are stored: "DE-at" becomes "de". Without a language on the command
    // line the stored choice stays untouched.
    if (!language.isEmpty() && !SaveLanguageChoice(m_languageFile, language, &error))
        ErrorDialog(error);
}

void TMainForm::loadPlacement(const TIniFile &settings)
{
    const QString section = MainWindowSection();
    if (RestoreWindowGeometry(settings, section, this) || !settings.sectionExists(section))
        return;
    resize(settings.readInteger(section, u"Width"_s, width()), settings.readInteger(section, u"Height"_s, height()));
    move(settings.readInteger(section, u"Left"_s, x()), settings.readInteger(section, u"Top"_s, y()));
    MoveIntoWorkArea(this);
    if (settings.readBool(section, u"Maximized"_s, false))
        showMaximized();
}

// A maximised window keeps the place it returns to.
void TMainForm::savePlacement(TIniFile &settings) const
{
    SaveWindowGeometry(settings, MainWindowSection(), this);
}

void TMainForm::saveStatusWindow()
{
    const QString &iniName = m_start.paths.iniName;
    // The whole file is read and saved again with one section changed, so the other sections are
    // kept.
    TIniFile settings = ReadSettingsFile(iniName);
    m_status->saveSettings(settings, StatusWindowSection());
    // Nobody watches an unattended run's end; the terminal, if any, tells.
    QString error;
    if (!settings.save(iniName, &error))
        PrintError(error);
}

void TMainForm::btnQuitClick()
{
    // Goes through closeEvent, so a running task and the question about unsaved changes hold for
    // this button too.
    close();
}

// --- task files ---------------------------------------------------------------

// Over the progress window while it shows, else centred over this one.
QPoint TMainForm::msgPos() const
{
    return m_status->isVisible() ? m_dlgPos : NoPosition;
}

void TMainForm::showErrors(const QStringList &errors)
{
    for (const QString &error : errors)
        ErrorDialogPos(error, msgPos());
}

// Every caller resolves first, so the task carries the new name even when
// the file is not there (and a later "Save" writes it there).
bool TMainForm::loadTask(const QString &name)
{
    ResolveTaskName(m_task, name);
    if (!QFileInfo(m_task.TaskName).isFile())
        return false;
    m_config.history.add(m_task.TaskName);
    const TaskLoadResult result = LoadTask(m_task, readVersion);
    showTaskList();
    showTask();
    showModifiedMark();
    showErrors(result.errors);
    return result.loaded;
}

void TMainForm::makeNewTask()
{
    m_task.newTask();
    m_config.history.add(m_newTask);
    showTaskList();
    showTask();
    showModifiedMark();
}

// False when the user takes it back (Cancel or Esc) or the "Yes" did not
// end in a saved file (the file dialog cancelled, the file not written):
// nothing is closed or replaced then.
bool TMainForm::askToSave()
{
    if (!m_task.isModified())
        return true;
    TMessageRequest request;
    request.text = tx("Save modified task?");
    request.type = TMsgDlgType::Confirmation;
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Yes;
    request.pos = BottomLeftPos(btnQuit);
    const QMessageBox::StandardButton answer = MessageDialog(request);
    if (answer == QMessageBox::Yes)
        return btnSaveClick();
    return answer == QMessageBox::No;
}

void TMainForm::btnNewClick()
{
    if (askToSave())
        makeNewTask();
}

void TMainForm::btnLoadClick()
{
    if (!askToSave())
        return;
    const QString folder = m_task.TaskName.isEmpty() ? m_task.TaskPath : QFileInfo(m_task.TaskName).absolutePath();
    const QStringList chosen = execOpenDialog(
        {tx("Select Relayon task"), {tx("Copy tasks") + u" (*.rlt)"_s}, QFileDialog::AnyFile, folder, QString()});
    if (chosen.isEmpty())
        return;
    loadTask(chosen.first());
    showTaskList();
    PageControl->setCurrentIndex(tsBasic);
}

// A task that was never saved has no file yet: "Save" asks for one as
// "Save as" does, and so does the "Yes" to "Save modified task?".
bool TMainForm::btnSaveClick()
{
    if (m_task.TaskName.isEmpty())
        return btnSaveAsClick();
    QString error;
    if (SaveTask(m_task, &error)) {
        showModifiedMark();
        return true;
    }
    ErrorDialogPos(error, msgPos());
    return false;
}

bool TMainForm::btnSaveAsClick()
{
    QFileDialog dialog(this, tx("Save Relayon task"));
    dialog.setObjectName(u"SaveDialog"_s);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(tx("Copy tasks") + u" (*.rlt)"_s);
    dialog.setDefaultSuffix(u"rlt"_s);
    dialog.setDirectory(m_task.TaskPath);
    if (!m_task.TaskName.isEmpty())
        dialog.selectFile(QFileInfo(m_task.TaskName).fileName());
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_fileDialogState = dialog.saveState();
    if (!accepted)
        return false;
    QString error;
    if (!SaveTaskAs(m_task, dialog.selectedFiles().first(), &error)) {
        ErrorDialogPos(error, msgPos());
        return false;
    }
    m_config.history.add(m_task.TaskName);
    showTaskList();
    showModifiedMark();
    // Relative paths in the fields now start from the new folder.
    showMissingFiles();
    return true;
}

// --- the task list ------------------------------------------------------------

void TMainForm::showTaskList()
{
    // Clearing and filling change the current index several times; the blocker keeps those steps
    // from reaching slots as if the user had chosen something. It ends with the function.
    const QSignalBlocker blocker(cbTaskName);
    cbTaskName->clear();
    cbTaskName->addItems(m_config.history.entries());
    // The first entry is the one shown; -1 leaves an empty list without a selection.
    cbTaskName->setCurrentIndex(cbTaskName->count() > 0 ? 0 : -1);
}

void TMainForm::setHistory(const QStringList &entries)
{
    // Built aside in the given order and then assigned as a whole. An empty list gives an empty
    // history, which pmiClearClick relies on.
    TTaskHistory history;
    for (const QString &entry : entries)
        history.appendLoaded(entry);
    m_config.history = history;
}

void TMainForm::cbTaskNameCloseUp(int index)
{
    const QString name = cbTaskName->itemText(index);
    // "[New Task]" names no file; loading it would only rename the task.
    if (name.isEmpty() || name == m_newTask || !askToSave()) {
        showTaskList();
        return;
    }
    loadTask(name);
    showTaskList();
    PageControl->setCurrentIndex(tsBasic);
}

void TMainForm::pmiEditClick()
{
    // Read before showTaskList empties the box.
    const QString shown = cbTaskName->currentText();
    // The dialog edits a copy, so cancelling it leaves the history unchanged.
    QStringList entries = m_config.history.entries();
    if (!EditHistList(BottomLeftPos(cbTaskName), QString(), cbTaskName->toolTip(), entries))
        return;
    // The entry shown before goes back to the top of the box if it is left.
    const qsizetype at = entries.indexOf(shown);
    setHistory(entries);
    showTaskList();
    // If the entry was removed, the index is -1 and the box stays on the first entry. Setting the
    // index here loads nothing, since activated is not sent.
    if (at >= 0)
        cbTaskName->setCurrentIndex(int(at));
}

void TMainForm::pmiClearClick()
{
    if (!ConfirmDialogPos(tx("Remove all items from list?"), BottomLeftPos(cbTaskName), true))
        return;
    // Empties just the list: the open task stays open and the task files stay on disk.
    setHistory({});
    showTaskList();
}

void TMainForm::btnInfoClick()
{
    const platform::TFileVersionInfo info = ProgramVersionInfo();
    const QString name = info.InternalName.isEmpty() ? QString::fromLatin1(kProgramName) : info.InternalName;
    const QString versName = name + u" ("_s + tx("Version") + u' ' + WithoutLastVersionField(info.Version) + u')';
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString versDate = QLocale().toString(program.lastModified().date(), QLocale::ShortFormat);
    const QString text = versName + u"\r\n"_s + versDate + u"\r\n\r\n"_s
        + tx("Publishes software releases with version info: setup files, checksums, "
             "signatures and web pages, to local folders and FTP, FTPS and SFTP servers.");
    InfoDialogPos(QString::fromLatin1(kProgramName), text, BottomRightPos(btnInfo));
}

} // namespace relayon
