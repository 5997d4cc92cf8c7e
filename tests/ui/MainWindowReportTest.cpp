// The JSON report and the log of a run from the window: the exit code says
// how the run ended, whatever button closed its result, the report's folder
// is made, and the log ends with the summary and the run's result.

#include "MainWindowFixture.h"

#include "ui/TransferStatus.h"
#include "testsupport/TestFiles.h"

#include <QFile>
#include <QStringList>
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

TEST_F(MainWindowTest, TheReportAndTheLogOfAWindowRunSayHowTheRunEnded)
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
        const char *lastLogLine;
    };
    for (const Row &row : {Row{"OK on the result", false, 0, "1 file(s) copied"},
                           Row{"Cancel during the run", true, 3, "Terminated by user"}}) {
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

        const QStringList log = QString::fromUtf8(ReadFile(root + u"/tasks/report.log"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        ASSERT_GE(log.size(), 3);
        // The line before the log's closing time.
        EXPECT_EQ(log.value(log.size() - 2).trimmed(), QString::fromLatin1(row.lastLogLine))
            << log.join(u'\n').toStdString();
        const qsizetype summary = log.indexOf(u"Summary:"_s);
        ASSERT_GE(summary, 0) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.value(summary + 1).trimmed().startsWith(root + u"/out/"_s)) << log.join(u'\n').toStdString();
    }
}
