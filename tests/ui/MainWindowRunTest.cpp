// Runs started from the main window: a release to a local folder and a real
// FTP server, Cancel during an upload, the log, and the unattended run with
// the progress window.

#include "MainWindowFixture.h"

#include "app/Config.h"
#include "base/RunLock.h"
#include "testsupport/FileModes.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/TestFiles.h"
#include "ui/FtpDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

TFtpSettings serverOf(const FtpTestServer &ftp)
{
    TFtpSettings s;
    s.FtpPar.Host = ftp.host();
    s.FtpPar.Port = ftp.port();
    s.FtpPar.Username = ftp.user();
    s.FtpPar.Password = ftp.password().toUtf8();
    s.FtpPar.Directory = ftp.remoteDir();
    return s;
}

// The texts of the progress window's result.
QString resultText(const TTransferStatus *status)
{
    QStringList texts;
    for (const QLabel *label : status->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u'|');
}

// A status line with `part` after one with `after`.
bool statusLineAfter(const TTransferStatus *status, const QString &after, const QString &part)
{
    const auto *list = status->findChild<QListWidget *>();
    bool seen = false;
    for (int i = 0; list && i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        if (seen && text.contains(part))
            return true;
        seen = seen || text.contains(after);
    }
    return false;
}

void pressButton(TTransferStatus *status)
{
    QPushButton *button = status->findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    button->click();
}

class MainWindowRun : public MainWindowTest {
public:
    QString taskWithTargets(const FtpTestServer &ftp)
    {
        makeReleaseTree();
        CopyTask task = releaseTask();
        task.TargetDirs = {{root + u"/out/"_s, false}};
        task.FtpServers = {serverOf(ftp)};
        task.FtpTargets = {{{0, u"beta"_s}, false}};
        return saveTask(task, u"run.rlt"_s);
    }

    // "Start copy", and the result closed once the run is over.
    void publishAndClose()
    {
        modals.then([](QWidget *window) {
            auto *status = qobject_cast<TTransferStatus *>(window);
            ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
            pressButton(status);
        });
        click(form->btnCopy);
        expectScriptDone();
    }

    // What the window allows while the result of the run is on show.
    bool windowLocked() const
    {
        for (QWidget *w : std::initializer_list<QWidget *>{form->btnCopy, form->btnTest, form->btnNew, form->btnLoad,
                                                            form->cbTaskName, form->edExeFile, form->btnAddFiles,
                                                            form->btnAddFtpServer, form->btnRemDirs, form->btnQuit})
            if (w->isEnabled())
                return false;
        return true;
    }
};

} // namespace

TEST_F(MainWindowRun, StartCopyPublishesToAFolderAndAnFtpServer)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskWithTargets(ftp)});

    bool locked = false;
    QString result;
    modals.then([&](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
        EXPECT_EQ(status->windowTitle(), u"Task: run"_s);
        locked = windowLocked();
        result = resultText(status);
        pressButton(status);
    });
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_TRUE(locked) << "nothing that starts a run or changes the task while it runs";
    EXPECT_TRUE(result.contains(u"2 file(s) copied"_s)) << result.toStdString();
    EXPECT_FALSE(form->runInProgress());
    EXPECT_TRUE(form->btnCopy->isEnabled() && form->edExeFile->isEnabled());

    const QByteArray setup = ReadFile(root + u"/build/Setup.exe"_s);
    EXPECT_EQ(ReadFile(root + u"/out/Setup-4.7.exe"_s), setup);
    EXPECT_EQ(ReadFile(ftp.rootDir() + u"/beta/Setup-4.7.exe"_s), setup)
        << ReadFile(root + u"/tasks/run.log"_s).toStdString() << ftp.log().toStdString();

    // The log of the run opens in the viewer.
    QString log;
    modals.then([&](QWidget *window) {
        auto *viewer = qobject_cast<TShowTextDialog *>(window);
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->windowTitle().startsWith(QString(form->windowTitle()).remove(u"[*]"_s)));
        log = viewer->findChild<QPlainTextEdit *>()->toPlainText();
        viewer->reject();
    });
    click(form->btnViewLog);
    expectScriptDone();
    EXPECT_TRUE(log.contains(u"Starting copy process"_s)) << log.toStdString();
}

// The communication log, switched on in the server's dialog, is written to
// the settings folder for its owner alone; the task's folder (the working
// folder of the window) gets none.
TEST_F(MainWindowRun, CommunicationLogGoesToTheSettingsFolder)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    const test::ScopedUmask umask(022);
    openWindow({taskWithTargets(ftp)});
    editServer(0, [](TFtpDialog *dialog) { dialog->cbFtpLog->setChecked(true); });

    publishAndClose();
    const QString log = root + u"/config/FtpLog.txt"_s;
    EXPECT_TRUE(QString::fromLatin1(ReadFile(log)).contains(u"PASS xxxxxx"_s)) << log.toStdString();
    EXPECT_EQ(test::ModeOf(log), 0600);
    EXPECT_EQ(QDir::currentPath(), root + u"/tasks"_s);
    EXPECT_FALSE(QFileInfo::exists(root + u"/tasks/FtpLog.txt"_s));
    modals.then(Answer(QMessageBox::No)); // the switch made the task modified
    closeWindow();
    expectScriptDone();
}

// Another process runs the task (a terminal, a CI job): the window says so
// and starts nothing; once that run is over, the window's run goes ahead.
TEST_F(MainWindowRun, ATaskRunElsewhereIsNotStartedTwice)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    const QString taskFile = taskWithTargets(ftp);
    openWindow({taskFile});
    auto elsewhere = std::make_unique<TRunLock>();
    ASSERT_EQ(elsewhere->acquire(taskFile), TRunLock::TResult::Acquired);

    QString text;
    modals.then(Answer(QMessageBox::Ok, &text));
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_EQ(text, u"This task is being run already; wait until that run ends: "_s + taskFile);
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.7.exe"_s));
    EXPECT_TRUE(form->btnCopy->isEnabled());

    elsewhere.reset();
    publishAndClose();
    EXPECT_EQ(ReadFile(root + u"/out/Setup-4.7.exe"_s), ReadFile(root + u"/build/Setup.exe"_s));
}

// A user who publishes all day from one window rebuilds the exe between
// runs: each run publishes the version the exe holds when it starts.
TEST_F(MainWindowRun, EachRunReadsTheVersionOfTheExeAsItIsThen)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskWithTargets(ftp)});
    publishAndClose();
    ASSERT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.exe"_s));

    // The fixture's file version is the UTF-16 text "4.7.3.12".
    const auto utf16 = [](const char16_t *text) {
        return QByteArray(reinterpret_cast<const char *>(text), 16);
    };
    QByteArray exe = ReadFile(root + u"/build/App.exe"_s);
    ASSERT_GE(exe.indexOf(utf16(u"4.7.3.12")), 0);
    exe.replace(utf16(u"4.7.3.12"), utf16(u"4.8.0.01"));
    WriteFileOrFail(root + u"/build/App.exe"_s, exe);

    publishAndClose();
    EXPECT_EQ(ReadFile(root + u"/out/Setup-4.8.exe"_s), ReadFile(root + u"/build/Setup.exe"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.7.exe"_s)) << "the earlier version was cleaned up";
    EXPECT_TRUE(form->laExeVersion->text().contains(u"Setup-4.8.exe"_s)) << form->laExeVersion->text().toStdString();
}

TEST_F(MainWindowRun, TestConfigurationChangesNoTarget)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskWithTargets(ftp)});
    QString title;
    modals.then([&](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr);
        title = status->windowTitle();
        pressButton(status);
    });
    click(form->btnTest);
    expectScriptDone();
    EXPECT_EQ(title, u"Simulate: run"_s);
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.7.exe"_s));
    EXPECT_FALSE(QFileInfo::exists(ftp.rootDir() + u"/beta/Setup-4.7.exe"_s));
}

TEST_F(MainWindowRun, CancelDuringAnUploadEndsTheRun)
{
    FtpServerOptions options;
    options.faults.delayReplyCommand = u"STOR"_s;
    options.faults.delayReplySeconds = 1.5;
    FtpTestServer ftp(options);
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskWithTargets(ftp)});

    // Cancel as soon as the setup's upload is under way (the server keeps
    // its answer to the upload command back for a while).
    TTransferStatus *status = form->transferStatus();
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!cancelled && status->isVisible() && !status->showsResult()
            && statusLineAfter(status, u"Connected to"_s, u"Setup file"_s)) {
            cancelled = true;
            pressButton(status);
        }
    });
    poll.start(10);
    QString result;
    modals.then([&](QWidget *window) {
        ASSERT_EQ(window, status);
        result = resultText(status);
        pressButton(status);
    });
    click(form->btnCopy);
    poll.stop();
    expectScriptDone();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(result.contains(u"Canceled by user!"_s)) << result.toStdString();
    const QString log = QString::fromUtf8(ReadFile(root + u"/tasks/run.log"_s));
    EXPECT_TRUE(log.contains(u"Terminated by user"_s)) << log.toStdString();
    EXPECT_TRUE(form->btnCopy->isEnabled());
}

TEST_F(MainWindowRun, ShowLogFileWithoutALog)
{
    openWindow();
    QString text;
    modals.then(Answer(QMessageBox::Ok, &text));
    click(form->btnViewLog);
    expectScriptDone();
    EXPECT_EQ(text, u"Log file not found!"_s);
}

TEST_F(MainWindowRun, ForceRunsTheTaskWithTheProgressWindowAndLeavesConfigAlone)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    const QString file = saveTask(task, u"force.rlt"_s);
    WriteFileOrFail(iniName, "[Config]\r\nLastTask=other.rlt\r\nTaskCount=1\r\nTask00=other.rlt\r\n");

    TMainForm window(startup({u"-force"_s, u"-continue"_s, file}));
    EXPECT_EQ(window.CheckRemote(), kExitSuccess);
    window.saveStatusWindow();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(ReadFile(root + u"/out/Setup-4.7.exe"_s), ReadFile(root + u"/build/Setup.exe"_s));
    const TIniFile settings = ReadSettingsFile(iniName);
    EXPECT_EQ(settings.readString(u"Config"_s, u"Task00"_s), u"other.rlt"_s);
    EXPECT_EQ(settings.readInteger(u"Config"_s, u"TaskCount"_s, 0), 1);
    EXPECT_TRUE(settings.sectionExists(u"StatusWindow"_s));

    TMainForm missing(startup({u"-force"_s, u"-continue"_s, root + u"/tasks/none.rlt"_s}));
    EXPECT_EQ(missing.CheckRemote(), kExitTaskNotFound);
}
