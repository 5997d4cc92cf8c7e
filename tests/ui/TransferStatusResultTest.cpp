// The last words of the progress window: a run that failed a target says
// so in red with the number of failed targets, whatever was copied.

#include "engine/RunSummary.h"
#include "ui/TransferStatus.h"

#include "testsupport/GuiApp.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

using TOutcome = TTargetResult::TOutcome;

TRunSummary summaryOf(std::initializer_list<TOutcome> outcomes)
{
    TRunSummary summary;
    int i = 0;
    for (TOutcome outcome : outcomes) {
        TTargetResult r;
        r.target = u"target%1"_s.arg(++i);
        r.outcome = outcome;
        r.reason = outcome == TOutcome::Ok ? QString() : u"530 Login incorrect."_s;
        r.filesSent = outcome == TOutcome::Ok ? 6 : 0;
        summary.targets << r;
    }
    return summary;
}

struct TResult {
    QString text;
    QColor colour;
    QStringList lines;
};

TResult resultOf(TTransferStatus &status, const TRunSummary &summary, int copied)
{
    status.showSummary(summary);
    TResult result;
    QTimer::singleShot(0, [&] {
        const auto *label = status.findChild<QLabel *>(u"StatusLabel"_s);
        result.text = label->text();
        result.colour = label->palette().color(QPalette::WindowText);
        const auto *list = status.findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            result.lines << list->item(i)->text();
        status.findChild<QPushButton *>(u"Button"_s)->click();
    });
    status.closeWindow(0, copied);
    return result;
}

} // namespace

TEST(TransferStatusResult, FailedTargetsEndTheRunInRedWithTheirNumber)
{
    test::EnsureGuiApp();
    const struct {
        std::initializer_list<TOutcome> outcomes;
        int copied;
        QString text;
        bool red;
    } rows[] = {
        {{TOutcome::Failed, TOutcome::Failed}, 0, u"Error during file transfer!\n2 of 2 target(s) failed"_s, true},
        {{TOutcome::Ok, TOutcome::Failed, TOutcome::Ok, TOutcome::Ok}, 17,
         u"Error during file transfer!\n1 of 4 target(s) failed"_s, true},
        {{TOutcome::Ok, TOutcome::Skipped}, 6, u"6 file(s) copied"_s, false},
        {{}, 0, u"Nothing to do!"_s, false},
    };
    TTransferStatus status;
    for (const auto &row : rows) {
        status.showWindow(u"Task: demo"_s, QString(), u"Copying to"_s);
        const TRunSummary summary = summaryOf(row.outcomes);
        const TResult result = resultOf(status, summary, row.copied);
        EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.colour, row.red ? QColor(Qt::red) : QColor(Qt::blue)) << row.text.toStdString();
        for (const QString &line : SummaryLines(summary))
            EXPECT_TRUE(result.lines.contains(u"  "_s + line)) << "the summary stays: " << line.toStdString();
    }
}

// The failure of one run is not the next one's.
TEST(TransferStatusResult, ANewRunForgetsTheFailuresOfThePreviousOne)
{
    test::EnsureGuiApp();
    TTransferStatus status;
    status.showWindow(u"Task: demo"_s, QString(), u"Copying to"_s);
    resultOf(status, summaryOf({TOutcome::Failed}), 0);
    status.showWindow(u"Task: demo"_s, QString(), u"Copying to"_s);
    EXPECT_EQ(resultOf(status, summaryOf({TOutcome::Ok}), 6).text, u"6 file(s) copied"_s);
}

// A status or error line too long for the label ends in an ellipsis there;
// the list keeps it whole (a server's reply is read there).
TEST(TransferStatusResult, LongStatusLinesEndInAnEllipsis)
{
    test::EnsureGuiApp();
    TTransferStatus status;
    status.showWindow(u"Task: demo"_s, QString(), u"Copying to"_s);
    const QString words = u"550 The server refuses the file because the quota of this account is used up "_s
                          u"and nothing more can be stored there until an administrator raises it"_s;
    const auto *label = status.findChild<QLabel *>(u"StatusLabel"_s);
    const auto *list = status.findChild<QListWidget *>();
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "error" : "status");
        if (error)
            status.setError(u"==> "_s + words);
        else
            status.setStatus(words);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_TRUE(list->item(list->count() - 1)->text().endsWith(u"raises it"_s))
            << list->item(list->count() - 1)->text().toStdString();
    }
}
