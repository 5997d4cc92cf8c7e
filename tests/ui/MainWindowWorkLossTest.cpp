// A modified task is never lost: every way of replacing or closing it asks
// first, and a "Yes" that did not end in a saved file keeps everything.
// Closing the window during a run asks to cancel it.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestSettings.h"
#include "testsupport/TestFiles.h"
#include "ui/TransferStatus.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct ReplacingAction {
    const char *what;
    std::function<void(MainWindowTest &)> act;
};

const std::vector<ReplacingAction> &replacingActions()
{
    static const std::vector<ReplacingAction> actions{
        {"closing the window", [](MainWindowTest &t) { t.form->close(); }},
        {"New", [](MainWindowTest &t) { t.click(t.form->btnNew); }},
        {"Load", [](MainWindowTest &t) { t.click(t.form->btnLoad); }},
        {"a task of the history list",
         [](MainWindowTest &t) {
             t.form->cbTaskName->setCurrentIndex(1);
             Q_EMIT t.form->cbTaskName->activated(1);
         }},
    };
    return actions;
}

} // namespace

// The task was never saved, so "Yes" opens the save dialog; cancelling it
// must leave the modified task where it was.
TEST_F(MainWindowTest, YesWithTheSaveCancelledKeepsTheTaskEverywhere)
{
    makeReleaseTree();
    const QString file = saveTask(releaseTask(), u"first.rlt"_s);
    for (const ReplacingAction &action : replacingActions()) {
        SCOPED_TRACE(action.what);
        openWindow({file});
        click(form->btnNew);
        typeInto(form->edProjPrefix, u"changed"_s);
        ASSERT_EQ(form->taskHistory().value(1), file);

        QString question;
        modals.then(Answer(QMessageBox::Yes, &question)).then(ChooseFiles({}));
        action.act(*this);
        expectScriptDone();
        EXPECT_EQ(question, u"Save modified task?"_s);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->edProjPrefix->text(), u"changed"_s);
        EXPECT_TRUE(form->task().isModified());
        EXPECT_TRUE(form->task().TaskName.isEmpty());

        modals.then(Answer(QMessageBox::No));
        closeWindow();
        expectScriptDone();
    }
}

// A save that fails is no "saved" either.
TEST_F(MainWindowTest, YesWithAFailedSaveKeepsTheTask)
{
    makeReleaseTree();
    const QString file = saveTask(releaseTask(), u"first.rlt"_s);
    openWindow({file});
    typeInto(form->edProjPrefix, u"changed"_s);
    // A folder where the task file was: it cannot be written.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    QString error;
    modals.then(Answer(QMessageBox::Yes)).then(Answer(QMessageBox::Ok, &error));
    form->close();
    expectScriptDone();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->task().isModified());

    modals.then(Answer(QMessageBox::No));
    closeWindow();
    expectScriptDone();
}

// Load and the history list ask before they replace a modified task; "No"
// replaces it without saving.
TEST_F(MainWindowTest, LoadAndTheHistoryListAskFirst)
{
    makeReleaseTree();
    const QString first = saveTask(releaseTask(), u"first.rlt"_s);
    const QByteArray saved = ReadFile(first);
    // The actions that load another task.
    for (const ReplacingAction &action : {replacingActions()[2], replacingActions()[3]}) {
        SCOPED_TRACE(action.what);
        openWindow({first});
        click(form->btnNew);
        typeInto(form->edProjPrefix, u"changed"_s);

        QString question;
        modals.then(Answer(QMessageBox::No, &question));
        if (action.what == replacingActions()[2].what)
            modals.then(ChooseFiles({first}));
        action.act(*this);
        expectScriptDone();
        EXPECT_EQ(question, u"Save modified task?"_s);
        EXPECT_EQ(form->edProjPrefix->text(), u"myapp"_s);
        EXPECT_FALSE(form->task().isModified());
        closeWindow();
        expectScriptDone();
    }
    EXPECT_EQ(ReadFile(first), saved);
}

// Closing the window while an upload is under way asks; "Yes" cancels the
// run and the window closes once the run has ended.
TEST_F(MainWindowTest, ClosingDuringARunAsksToCancelItAndQuits)
{
    FtpServerOptions options;
    options.faults.delayReplyCommand = u"STOR"_s;
    options.faults.delayReplySeconds = 1.5;
    FtpTestServer ftp(options);
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.FtpServers = {TaskServerFor(ftp)};
    task.FtpTargets = {{{0, u"beta"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    TTransferStatus *status = form->transferStatus();
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!closed && status->isVisible() && !status->showsResult() && !ftp.log().isEmpty()) {
            closed = true;
            form->close();
        }
    });
    poll.start(10);
    QString question;
    modals.then(Answer(QMessageBox::Yes, &question));
    // The result of the cancelled run, when it waits for OK.
    modals.then([status](QWidget *window) {
        ASSERT_EQ(window, status);
        status->findChild<QPushButton *>()->click();
    });
    form->btnCopy->click();
    poll.stop();
    EXPECT_TRUE(closed);
    EXPECT_EQ(question, u"A run is in progress. Cancel it and quit?"_s);
    modals.clear();
    EXPECT_FALSE(form->runInProgress());
    EXPECT_FALSE(form->isVisible()) << "the window closes once the run has ended";
    const QString log = QString::fromUtf8(ReadFile(root + u"/tasks/run.log"_s));
    EXPECT_TRUE(log.contains(u"Terminated by user"_s)) << log.toStdString();
}
