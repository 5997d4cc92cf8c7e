// The JSON report of a run from the window: the exit code says how the run
// ended, whatever button closed its result, and the report's folder is made.

#include "MainWindowFixture.h"

#include "ui/TransferStatus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

void pressStatusButton(QWidget *window)
{
    auto *status = qobject_cast<TTransferStatus *>(window);
    ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
    status->findChild<QPushButton *>()->click();
}

} // namespace

TEST_F(MainWindowTest, TheReportOfAWindowRunSaysHowTheRunEnded)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    task.ReportFile = u"reports/new/run.json"_s; // a folder that is not there yet
    const QString report = root + u"/tasks/reports/new/run.json"_s;
    openWindow({saveTask(task, u"report.rlt"_s)});

    struct Row {
        const char *what;
        bool cancel;
        int exitCode;
    };
    for (const Row &row : {Row{"OK on the result", false, 0}, Row{"Cancel during the run", true, 3}}) {
        SCOPED_TRACE(row.what);
        QFile::remove(report);
        // Cancel as soon as the progress window shows.
        TTransferStatus *status = form->transferStatus();
        QTimer poll;
        bool pressed = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (row.cancel && !pressed && status->isVisible() && !status->showsResult()) {
                pressed = true;
                pressStatusButton(status);
            }
        });
        poll.start(0);
        if (!row.cancel)
            modals.then(pressStatusButton);
        form->btnCopy->click();
        poll.stop();
        modals.clear(); // a cancelled run may or may not show its result
        const QJsonObject json = QJsonDocument::fromJson(ReadFile(report)).object();
        ASSERT_FALSE(json.isEmpty()) << "no report at " << report.toStdString();
        EXPECT_EQ(json.value(u"exitCode"_s).toInt(-1), row.exitCode);
    }
}
