// Runs from the main window, their cancellation and the run log.

#include "ui/RelayonMain.h"

#include "base/CommLog.h"
#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "cli/UnattendedRun.h"
#include "engine/PublishingPhase.h"
#include "engine/ReleaseRun.h"
#include "engine/RunReport.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "tasks/RunFields.h"
#include "tasks/TaskPaths.h"
#include "ui/MessageDialogs.h"
#include "ui/PasswordDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"
#include "ui/WindowHost.h"
#include "ui/WindowPlacement.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

TCommLog &TMainForm::commLog()
{
    if (!m_commLog)
        m_commLog = std::make_unique<TCommLog>();
    return *m_commLog;
}

std::optional<QByteArray> TMainForm::askPassword(const QString &title, const QString &prompt)
{
    QByteArray password;
    if (m_pwdDialog->Execute(title, prompt, password) != TPasswordResult::Ok)
        return std::nullopt;
    return password;
}

void TMainForm::btnCopyClick()
{
    runTask(true);
}

void TMainForm::btnTestClick()
{
    runTask(false);
}

// The run reads the task's objects while the window processes events, so
// nothing that starts a run or changes the task is available meanwhile.
void TMainForm::setRunning(bool running)
{
    m_running = running;
    m_topPanel->setEnabled(!running);
    for (QWidget *page : std::as_const(m_pages))
        page->setEnabled(!running);
    for (QWidget *button : std::initializer_list<QWidget *>{btnTest, btnCopy, btnViewLog, btnQuit})
        button->setEnabled(!running);
}

// Closing the window during the run waits for its end.
void TMainForm::runTask(bool copyFiles)
{
    if (m_running || !checkRunFields())
        return;
    runTaskOnce(copyFiles);
    if (m_quitAfterRun) {
        m_quitAfterRun = false;
        close();
    }
}

// A task that lacks what every run needs says what to fill in before a
// run starts (no log, no progress window), and the first such field gets
// the focus. The fields go by the captions the user sees beside them.
bool TMainForm::checkRunFields()
{
    const std::vector<TRunField> missing = MissingRunFields(m_task);
    if (missing.empty())
        return true;
    const auto fieldOf = [this](TRunField field) { return field == TRunField::ExeFile ? edExeFile : edSetupFile; };
    QStringList lines{tx("Please fill in before a run:")};
    for (const TRunField field : missing) {
        for (const QLabel *label : findChildren<QLabel *>()) {
            if (label->buddy() == fieldOf(field)) {
                QString caption = QString(label->text()).remove(u'&');
                if (caption.endsWith(u':'))
                    caption.chop(1);
                lines << u"- "_s + caption;
            }
        }
    }
    PageControl->setCurrentIndex(tsBasic);
    ErrorDialogPos(lines.join(u"\r\n"_s), msgPos());
    fieldOf(missing.front())->setFocus();
    return false;
}

// Asked when the window is closed during a run; Yes cancels the run as its
// Cancel button does.
bool TMainForm::askToCancelRun()
{
    if (!ConfirmDialogPos(tx("A run is in progress. Cancel it and quit?"), msgPos(), false))
        return false;
    if (!m_status->stopped())
        static_cast<QDialog *>(m_status.get())->reject(); // the progress window's Cancel
    return true;
}

void TMainForm::runTaskOnce(bool copyFiles)
{
    struct RunningScope {
        TMainForm &form;
        explicit RunningScope(TMainForm &f) : form(f) { form.setRunning(true); }
        ~RunningScope() { form.setRunning(false); }
        RunningScope(const RunningScope &) = delete;
        RunningScope &operator=(const RunningScope &) = delete;
    } scope(*this);

    m_cancelPressed = false;
    rereadExeVersion();
    // A server that failed in an earlier run may be back (or was edited):
    // the marks that skip a server hold for one run.
    for (TFtpSettings &server : m_task.FtpServers)
        server.ConnectionError = false;
    TRunOptions options;
    options.copyFiles = copyFiles;
    options.waitPrompt = m_start.cmd.waitPrompt;
    options.append = m_start.cmd.append;
    options.gpgInstalled = m_start.gpgInstalled;
    options.settingsFile = m_start.paths.iniName;
    TWindowHost host(*m_status, [this](const QString &title, const QString &prompt) {
        return askPassword(title, prompt);
    });
    host.setDlgPos(m_dlgPos);
    TReleaseRun run(m_task, host, options);
    const TPublishingSetup setup = PublishingSetup(m_start, commLog());
    run.setPublishingPhase([&setup](TReleaseRun &r) { RunPublishingPhase(r, setup); });
    const bool result = run.RunTask();
    writeRunReport(run, windowExitCode(run, result, host));
}

// The progress window counts its OK at the end as a press of its button,
// as it does Cancel: only a Cancel during the run, or a refused password,
// makes the run a cancelled one.
int TMainForm::windowExitCode(TReleaseRun &run, bool result, const TWindowHost &host) const
{
    if (m_cancelPressed || host.promptRefused())
        return kExitCancelled;
    return result && !run.reporter().errorReported() ? kExitSuccess : kExitRunFailed;
}

// The exe may have been rebuilt since the task was opened: a run publishes
// the version it holds now, never the one read an hour ago. An exe that
// cannot be read any more leaves no version, and the run says so.
void TMainForm::rereadExeVersion()
{
    QString version;
    if (!platform::ReadFileVersion(m_task.VersionFile, version))
        version.clear();
    if (version == m_task.Version)
        return;
    m_task.Version = version;
    showExeVersion();
}

// A task that names a report gets one from the window's runs too.
void TMainForm::writeRunReport(const TReleaseRun &run, int exitCode)
{
    const QString fileName = ReportFileName(QString(), m_task);
    if (fileName.isEmpty())
        return;
    QString error;
    if (!WriteProgramReport(fileName, ReportOf(run, exitCode), error))
        ErrorDialogPos(SafeFormat(tx("Cannot write the run report \"%s\": %s"), {fileName, error}), msgPos());
}

// Cancel in the progress window. The upload thread, and a connection still
// being made, learn it from the window's stopped state.
void TMainForm::cancelRequested()
{
    m_cancelPressed = true;
}

int TMainForm::CheckRemote()
{
    m_status->loadSettings(m_start.settings, StatusWindowSection());
    m_dlgPos = m_status->dialogPosition();
    TWindowHost host(*m_status, [this](const QString &title, const QString &prompt) {
        return askPassword(title, prompt);
    });
    host.setDlgPos(m_dlgPos);
    m_running = true;
    const int code = RunUnattended(m_start, host, commLog());
    m_running = false;
    return code;
}

// Until the task has a file the run logs beside the settings file.
QString TMainForm::logFileName() const
{
    const QString besideTask = TaskLogFile(m_task.TaskName);
    return besideTask.isEmpty() ? NewExt(m_start.paths.iniName, u"log"_s) : besideTask;
}

void TMainForm::btnViewLogClick()
{
    const QString name = logFileName();
    if (!QFileInfo(name).isFile()) {
        ErrorDialogPos(tx("Log file not found!"), msgPos());
        return;
    }
    TShowTextRequest request;
    request.title = QString(windowTitle()).remove(u"[*]"_s);
    request.fileName = name;
    request.filter = SafeFormat(tx("Log files|*.%s|all|*.*"), {u"log"_s});
    request.pos = TopRightPos(btnSave, QPoint(20, 0));
    request.line = 0;
    request.dlgType = stModal;
    request.buttons = sbOpen | sbErase | sbPrint | sbSearch;
    request.codePage = 0;
    m_viewer->execute(request);
}

} // namespace relayon
