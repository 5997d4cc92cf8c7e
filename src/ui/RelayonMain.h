// ui/: the windows and dialogs of the desktop front end: TMainForm is the
// main window, TWindowHost shows a run. May use every other folder of src/.

#pragma once

#include "app/Startup.h"
#include "tasks/CopyTask.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace relayon {

class TCommLog;
class TFtpDialog;
class TPasswordDialog;
class TReleaseRun;
class TSelectFtpDialog;
class TShellDirDialog;
class TShowTextDialog;
class TTransferStatus;
class TWindowHost;

// One use of the window's open dialog.
struct TOpenRequest {
    QString title;
    QStringList filters; // "Exe files (*.exe)" ...
    QFileDialog::FileMode mode = QFileDialog::ExistingFile;
    QString folder;      // where the dialog starts
    QString preset;      // file name shown in the name field
};

// The main window: edits one copy task and starts its runs. The controls
// mirror the task, which is kept up to date at every edit, so a run and a
// save read the task itself. The window also owns the windows it opens
// (created once), the program's one FTP client and the task history.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    enum TPage { tsBasic, tsFtp, tsFiles, tsTargets, tsHtml };

    explicit TMainForm(const TStartup &start, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The password of the client certificate's key when certfiles.cfg
    // names the files without it. False when the user declines: the program
    // ends.
    bool askKeyPassword();
    // -force: loads the command-line task and runs it with the progress
    // window; the window itself is never shown. Returns the exit code.
    int CheckRemote();
    // After an unattended run only the progress window keeps its position.
    void saveStatusWindow();
    // Once the window is shown: positions and histories from the settings
    // file, then the command-line task, the newest task of the history or a
    // new task.
    void FormShow();

    const CopyTask &task() const { return m_task; }
    QStringList taskHistory() const;
    bool runInProgress() const { return m_running; }
    QPoint dlgPos() const { return m_dlgPos; }
    TTransferStatus *transferStatus() const { return m_status.get(); }
    // The version text of the window caption ("Version 0.1.0").
    static QString captionText();

    // Top panel
    QComboBox *cbTaskName = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnLoad = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnSaveAs = nullptr;
    QMenu *pmTasks = nullptr;
    QAction *pmiEdit = nullptr;
    QAction *pmiClear = nullptr;
    QTabWidget *PageControl = nullptr;
    // "Basic settings"
    QLineEdit *edExeFile = nullptr;
    QToolButton *btnExeFile = nullptr;
    QLabel *laExeVersion = nullptr;
    QLineEdit *edSetupFile = nullptr;
    QToolButton *btnSetup = nullptr;
    QLabel *laExeMissing = nullptr;   // under a field whose file is not there
    QLabel *laSetupMissing = nullptr;
    QLineEdit *edProjPrefix = nullptr;
    QGroupBox *rgLevel = nullptr;
    QGroupBox *rgKeep = nullptr;
    QButtonGroup *rgLevelItems = nullptr;
    QButtonGroup *rgKeepItems = nullptr;
    // "FTP Settings"
    QListWidget *lbFtpServer = nullptr;
    QToolButton *btnEditFtpServer = nullptr;
    QToolButton *btnAddFtpServer = nullptr;
    QToolButton *btnRemFtpServer = nullptr;
    QLineEdit *edServer = nullptr;
    QLineEdit *edPort = nullptr;
    QLineEdit *edDir = nullptr;
    QLineEdit *edUser = nullptr;
    QLabel *laPass = nullptr;
    QLabel *laStatus = nullptr;
    // "Files"
    QLineEdit *edVersionInfoFile = nullptr;
    QToolButton *btnVersionInfoFile = nullptr;
    QLineEdit *edVersionSetup = nullptr;
    QCheckBox *cbHash = nullptr;
    QCheckBox *cbGpgSig = nullptr;
    QCheckBox *cbChecksumList = nullptr;
    QLineEdit *edReportFile = nullptr;
    QToolButton *btnReportFile = nullptr;
    QListWidget *lbFiles = nullptr;
    QToolButton *btnReplFile = nullptr;
    QToolButton *btnAddFiles = nullptr;
    QToolButton *btnRemFiles = nullptr;
    // "Targets"
    QListWidget *lbDirs = nullptr;
    QToolButton *btnAddDirs = nullptr;
    QToolButton *btnRemDirs = nullptr;
    QListWidget *lbFtp = nullptr;
    QToolButton *btnAddFtpTarget = nullptr;
    QToolButton *btnRemFtpTarget = nullptr;
    QLabel *laTargetHint = nullptr;
    // "HTML pages"
    QTreeWidget *lvHtml = nullptr;
    QToolButton *btnReplHtml = nullptr;
    QToolButton *btnAddHtml = nullptr;
    QToolButton *btnRemHtml = nullptr;
    // Bottom panel
    QToolButton *btnInfo = nullptr;
    QToolButton *btnViewLog = nullptr;
    QPushButton *btnTest = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnQuit = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Layout (RelayonMainLayout.cpp)
    void buildWidgets();
    QWidget *buildTopPanel();
    QWidget *buildBasicPage();
    QWidget *buildFtpPage();
    QWidget *buildFilesPage();
    QWidget *buildTargetsPage();
    QWidget *buildHtmlPage();
    QWidget *buildBottomPanel();
    void prepareFileDialog(QFileDialog &dialog) const;
    void connectEditing();
    void connectLists();
    void connectButtons();

    // Task files and the task list (RelayonMain.cpp)
    void btnNewClick();
    void btnLoadClick();
    // True once the task is in its file.
    bool btnSaveClick();
    bool btnSaveAsClick();
    void cbTaskNameCloseUp(int index);
    void pmiEditClick();
    void pmiClearClick();
    void btnInfoClick();
    void btnQuitClick();
    bool loadTask(const QString &name);
    void makeNewTask();
    bool askToSave();
    bool askToCancelRun();
    void showTaskList();
    void setHistory(const QStringList &entries);
    void writeSettingsOnClose();
    void loadPlacement(const TIniFile &settings);
    void savePlacement(TIniFile &settings) const;
    QPoint msgPos() const;
    void showErrors(const QStringList &errors);

    // Controls and derived displays (RelayonMainTabs.cpp)
    void showTask();
    void showBasicSettings();
    void showFileOptions();
    void showExeVersion();
    void showMissingFiles();
    void showModifiedMark();
    void PageControlChange(int index);
    void rgLevelClick();
    void cbGpgSigClick(bool checked);
    void btnExeFileClick();
    void btnSetupClick();
    void btnVersionInfoFileClick();
    void btnReportFileClick();
    QStringList execOpenDialog(const TOpenRequest &request);

    // Files, directories and HTML pages (RelayonMainLists.cpp)
    void showFileList();
    void showDirList();
    void showHtmlList();
    void btnAddFilesClick();
    void btnReplFileClick();
    void btnRemFilesClick();
    void btnAddDirsClick();
    void lbDirsDblClick();
    void btnRemDirsClick();
    void btnAddHtmlClick();
    void lvHtmlDblClick();
    void btnRemHtmlClick();
    void listCheckToggled(QListWidgetItem *item);
    bool chooseTarget(TVarField &target);
    bool chooseDirectory(const QString &title, QString &folder);
    void addHtmlRow(const HtmlPageEntry &page);
    bool confirmBelow(const QString &question, const QWidget *control) const;

    // FTP servers and targets (RelayonMainFtp.cpp)
    void showServerList();
    void showTargetList();
    void showServerDetails();
    void lbFtpServerClick();
    void btnAddFtpServerClick();
    void lbFtpServerDblClick();
    void btnRemFtpServerClick();
    void btnAddFtpTargetClick();
    void lbFtpDblClick();
    void btnRemFtpTargetClick();
    void renewTargetTexts();
    QStringList serverUsers(qint32 id) const;
    QString serverText(const TFtpSettings &server) const;
    QString targetText(const TVarField &target) const;

    // Runs and the log (RelayonMainRun.cpp)
    void btnCopyClick();
    bool checkRunFields();
    void btnTestClick();
    void runTask(bool copyFiles);
    void runTaskOnce(bool copyFiles);
    void rereadExeVersion();
    int windowExitCode(TReleaseRun &run, bool result, const TWindowHost &host) const;
    void writeRunReport(const TReleaseRun &run, int exitCode);
    void setRunning(bool running);
    void cancelRequested();
    void btnViewLogClick();
    TCommLog &commLog();
    QString logFileName() const;
    std::optional<QByteArray> askPassword(const QString &title, const QString &prompt);

    TStartup m_start;
    TConfig &m_config;
    CopyTask m_task;
    QString m_lastFile;
    QString m_newTask;      // "[New Task]"
    QString m_languageFile; // keeps a language chosen on the command line
    QPoint m_dlgPos;
    bool m_filling = false; // controls are being filled from the task
    bool m_running = false;
    bool m_closed = false;
    bool m_quitAfterRun = false; // closing was asked for during a run
    bool m_cancelPressed = false; // Cancel in the progress window during this run

    std::unique_ptr<TFtpDialog> m_ftpDialog;
    std::unique_ptr<TShellDirDialog> m_dirDialog;
    std::unique_ptr<TPasswordDialog> m_pwdDialog;
    std::unique_ptr<TTransferStatus> m_status;
    std::unique_ptr<TSelectFtpDialog> m_selectFtp;
    std::unique_ptr<TShowTextDialog> m_viewer;
    std::unique_ptr<TCommLog> m_commLog; // one for all runs of the window
    // What the file choosers remember from one use to the next (view,
    // sizes, recent folders): every chooser starts as the last one left.
    QByteArray m_fileDialogState;
    QList<QWidget *> m_pages;
    QWidget *m_topPanel = nullptr;
};

// "All files (*)" for the file choosers.
QString AllFilesFilter();
// An entry of a check list, with its full text as hint.
QListWidgetItem *CheckListItem(const QString &text, bool checked);

// Settings sections of the windows the main window owns.
QString StatusWindowSection();     // "StatusWindow"
QString DirectoryChooserSection(); // "DirectoryChooser"
QString MainWindowSection();       // "MainWindow"

} // namespace relayon
