// The main window's settings controls, the derived displays and the file
// choosers of the "Basic settings" and "Files" tabs.

#include "ui/RelayonMain.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "tasks/TaskPaths.h"
#include "tasks/VersionNaming.h"
#include "ui/MessageDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Checks the item `id`; an id outside the group leaves no item checked.
void checkChoice(QButtonGroup *group, int id)
{
    // Exclusivity has the group uncheck the previous button by itself, so checking the wanted one
    // is enough here.
    if (QAbstractButton *button = group->button(id)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are cleared and then restored. A VersionLevel of 0, for example, arrives
    // as id -1, finds no button and ends up here.
    group->setExclusive(false);
    for (QAbstractButton *button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

// An empty path stays empty, which execOpenDialog takes as the sign to start in the task's folder.
// A relative path is resolved against the current directory.
QString folderOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The folder of a field's file when it is there; a relative path is
// relative to the task's folder, as everywhere.
QString existingFolderOf(const QString &taskDir, const QString &path)
{
    if (path.trimmed().isEmpty())
        return QString();
    const QFileInfo folder(QFileInfo(ResolveTaskRelative(taskDir, path)).absolutePath());
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

// A field whose path names no file, as a run would look for it.
bool namesNoFile(const QString &taskDir, const QString &path)
{
    return !path.trimmed().isEmpty() && !QFileInfo(ResolveTaskRelative(taskDir, path)).isFile();
}

QString exeFilters()
{
    return tx("Exe files") + u" (*.exe)"_s;
}

} // namespace

QString AllFilesFilter()
{
    return tx("All files") + u" (*)"_s;
}

void TMainForm::connectEditing()
{
    // Typing counts through the task's typed-edit flags, not as Modified.
    const auto typed = [this](QLineEdit *edit, QString CopyTask::*field, TypedField flag) {
        connect(edit, &QLineEdit::textEdited, this, [this, field, flag](const QString &text) {
            m_task.*field = text;
            m_task.setTypedEdit(flag, true);
        });
    };
    typed(edExeFile, &CopyTask::VersionFile, TypedField::VersionFile);
    typed(edSetupFile, &CopyTask::SetupFile, TypedField::SetupFile);
    typed(edProjPrefix, &CopyTask::Prefix, TypedField::Prefix);
    connect(edSetupFile, &QLineEdit::textChanged, this, &TMainForm::showExeVersion);
    for (QLineEdit *edit : {edExeFile, edSetupFile})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::showMissingFiles);
    connect(edVersionInfoFile, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_task.VersionInfoFile = text; });

    connect(rgLevelItems, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !m_filling) {
            m_task.VersionLevel = id + 1;
            showExeVersion();
            rgLevelClick();
        }
    });
    connect(rgKeepItems, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !m_filling) {
            m_task.KeepVersion = id;
            rgLevelClick();
        }
    });
    connect(cbHash, &QCheckBox::clicked, this, [this](bool checked) {
        m_task.CreateMd5 = checked;
        rgLevelClick();
    });
    connect(cbGpgSig, &QCheckBox::clicked, this, &TMainForm::cbGpgSigClick);
    connect(cbChecksumList, &QCheckBox::clicked, this, [this](bool checked) {
        m_task.CreateChecksumList = checked;
        rgLevelClick();
    });
    connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlChange);
    connect(btnExeFile, &QToolButton::clicked, this, &TMainForm::btnExeFileClick);
    connect(btnSetup, &QToolButton::clicked, this, &TMainForm::btnSetupClick);
    connect(btnVersionInfoFile, &QToolButton::clicked, this, &TMainForm::btnVersionInfoFileClick);
    connect(edReportFile, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_task.ReportFile = text;
        m_task.Modified = true;
    });
    connect(btnReportFile, &QToolButton::clicked, this, &TMainForm::btnReportFileClick);
}

// Fills the controls from the task. While m_filling is set, the group handlers store nothing and
// rgLevelClick leaves Modified alone, so showing a task does not mark it as changed. Fill steps
// added later belong between the two assignments.
void TMainForm::showTask()
{
    m_filling = true;
    showBasicSettings();
    showFileOptions();
    showServerList();
    showTargetList();
    showFileList();
    showDirList();
    showHtmlList();
    m_filling = false;
}

void TMainForm::showBasicSettings()
{
    edExeFile->setText(m_task.VersionFile);
    edSetupFile->setText(m_task.SetupFile);
    edProjPrefix->setText(m_task.Prefix);
    checkChoice(rgLevelItems, m_task.VersionLevel - 1);
    checkChoice(rgKeepItems, m_task.KeepVersion);
    showExeVersion();
    showMissingFiles();
}

// A path typed or stored wrongly shows before a run fails on it. The files
// may come and go while the window is open (a build makes the setup), so
// this follows the task's folder, the fields and the window's activation.
void TMainForm::showMissingFiles()
{
    laExeMissing->setVisible(namesNoFile(m_task.TaskPath, edExeFile->text()));
    laSetupMissing->setVisible(namesNoFile(m_task.TaskPath, edSetupFile->text()));
}

// Follows the exe, the setup file and the level as they change, so the
// user sees what a run will name the setup before starting one.
void TMainForm::showExeVersion()
{
    const QString &version = m_task.Version;
    // The text is taken from the field, not from m_task.SetupFile, because btnSetupClick sets the
    // field first and the textChanged signal arrives here before the task has the new path.
    const QString setup = edSetupFile->text();
    if (version.isEmpty())
        laExeVersion->clear();
    else if (setup.isEmpty())
        laExeVersion->setText(SafeFormat(tx("Version %s"), {version}));
    else {
        const QString name = QFileInfo(VersionedSetupPath(setup, version, m_task.VersionLevel)).fileName();
        laExeVersion->setText(SafeFormat(tx("Version %s, setup name: %s"), {version, name}));
    }
}

// The signature option is set while the box is disabled, so that filling it
// never asks for a key ID.
void TMainForm::showFileOptions()
{
    edVersionInfoFile->setText(m_task.VersionInfoFile);
    cbHash->setChecked(m_task.CreateMd5);
    cbChecksumList->setChecked(m_task.CreateChecksumList);
    edReportFile->setText(m_task.ReportFile);
    cbGpgSig->setEnabled(false);
    cbGpgSig->setChecked(m_task.CreatePgp);
    // Without GnuPG a signature the task asks for can still be switched
    // off: every run of such a task stops before the targets.
    cbGpgSig->setEnabled(m_start.gpgInstalled || m_task.CreatePgp);
}

// The common "task changed" mark of the option controls and several file choosers, not just of the
// level buttons. It does nothing while showTask fills the window.
void TMainForm::rgLevelClick()
{
    if (!m_filling)
        m_task.Modified = true;
}

// Refreshed only here: a later change of level, exe or setup file shows up
// the next time the tab is opened.
void TMainForm::PageControlChange(int index)
{
    if (index == tsFiles && !edSetupFile->text().isEmpty()) {
        // The level comes from the buttons, with the same offset of 1 as in connectEditing; when
        // none is checked, checkedId() is -1 and the level becomes 0.
        const int level = rgLevelItems->checkedId() + 1;
        edVersionSetup->setText(QFileInfo(VersionedSetupPath(edSetupFile->text(), m_task.Version, level)).fileName());
    }
    // The details need a current row, so the first server is selected when none is. With an empty
    // list nothing is refreshed.
    if (index == tsFtp && lbFtpServer->count() > 0) {
        if (lbFtpServer->currentRow() < 0)
            lbFtpServer->setCurrentRow(0);
        showServerDetails();
    }
}

// Neither the option nor the key ID counts as a change of the task.
void TMainForm::cbGpgSigClick(bool checked)
{
    // The option is stored before the prompt, so cancelling the key ID question leaves the option
    // on and the former ID in place.
    m_task.CreatePgp = checked;
    if (!checked || !cbGpgSig->isEnabled() || m_filling)
        return;
    bool ok = false;
    // The box's own label serves as the title, without the ampersand that marks its shortcut key.
    const QString id = QInputDialog::getText(this, cbGpgSig->text().remove(u'&'), tx("Key ID:"), QLineEdit::Normal,
                                             m_task.PgpID, &ok);
    if (ok)
        m_task.PgpID = id;
}

void TMainForm::btnExeFileClick()
{
    const QString current = edExeFile->text();
    const QStringList chosen =
        execOpenDialog({tx("Select exe file with version info"), {exeFilters(), AllFilesFilter()},
                        QFileDialog::ExistingFile, folderOf(current), {}});
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    QString version;
    // The version is read before anything is assigned, so a file without version info leaves the
    // field, the task and the label as they were.
    if (!platform::ReadFileVersion(path, version) || version.isEmpty()) {
        ErrorDialogPos(tx("No version info found for:") + u"\r\n\""_s + path + u'"', msgPos());
        return;
    }
    // setText does not fire textEdited, so the task's file and version are set by hand. The label
    // is refreshed last because it reads m_task.Version.
    edExeFile->setText(path);
    m_task.VersionFile = path;
    m_task.Version = version;
    showExeVersion();
    rgLevelClick();
}

// A setup is mostly built beside its exe: a field without a folder of its
// own starts the chooser there.
void TMainForm::btnSetupClick()
{
    QString folder = existingFolderOf(m_task.TaskPath, edSetupFile->text());
    if (folder.isEmpty())
        folder = existingFolderOf(m_task.TaskPath, edExeFile->text());
    const QStringList chosen = execOpenDialog(
        {tx("Select setup file"), {exeFilters(), AllFilesFilter()}, QFileDialog::AnyFile, folder, {}});
    if (chosen.isEmpty())
        return;
    edSetupFile->setText(chosen.first());
    m_task.SetupFile = chosen.first();
    rgLevelClick();
}

void TMainForm::btnVersionInfoFileClick()
{
    // The proposal comes from the field itself or, when that is empty, from the setup file:
    // out/app.exe proposes app.ver in the folder out. With both empty there is no preset and the
    // dialog opens in the task's folder.
    const QString base = edVersionInfoFile->text().isEmpty() ? edSetupFile->text() : edVersionInfoFile->text();
    const QString verFile = base.isEmpty() ? QString() : NewExt(base, u"ver"_s);
    const QStringList chosen =
        execOpenDialog({tx("Select version info file"), {tx("Version infos") + u" (*.ver)"_s, AllFilesFilter()},
                        QFileDialog::AnyFile, folderOf(verFile), QFileInfo(verFile).fileName()});
    if (chosen.isEmpty())
        return;
    // The task and the field hold the path without its extension; the proposal above adds "ver"
    // again the next time.
    m_task.VersionInfoFile = RemoveExt(chosen.first());
    edVersionInfoFile->setText(m_task.VersionInfoFile);
    rgLevelClick();
}

void TMainForm::btnReportFileClick()
{
    const QString current = edReportFile->text();
    // An empty field starts in the folder of the task file and proposes no name; otherwise the
    // current report's folder and name are offered.
    const QStringList chosen = execOpenDialog({tx("Select the run report file"),
                                               {tx("Run reports") + u" (*.json)"_s, AllFilesFilter()},
                                               QFileDialog::AnyFile, folderOf(current.isEmpty() ? m_task.TaskName : current),
                                               QFileInfo(current).fileName()});
    if (chosen.isEmpty())
        return;
    m_task.ReportFile = chosen.first();
    m_task.Modified = true;
    edReportFile->setText(m_task.ReportFile);
}

// Runs the file dialog modally for the chooser buttons. Cancelling gives an empty list, which the
// callers test before they touch the field or the task.
QStringList TMainForm::execOpenDialog(const TOpenRequest &request)
{
    QFileDialog dialog(this, request.title);
    dialog.setObjectName(u"OpenDialog"_s);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(request.filters);
    dialog.setFileMode(request.mode);
    // The folder of the field's file, else the task's own.
    const QString taskFolder = m_task.TaskPath.isEmpty() ? QDir::currentPath() : m_task.TaskPath;
    dialog.setDirectory(request.folder.isEmpty() ? taskFolder : request.folder);
    if (!request.preset.isEmpty())
        dialog.selectFile(request.preset);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The state is saved whether the dialog was accepted or cancelled.
    m_fileDialogState = dialog.saveState();
    return accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace relayon
