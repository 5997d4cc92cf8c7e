// Writes PNGs of the progress window's result with the summary of a run in
// which one target failed, in English and German, into <build>/screenshots/:
// the run ends in red with the number of failed targets.

#include "base/SafeFormat.h"
#include "engine/RunSummary.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/TransferStatus.h"

#include "testsupport/GuiApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

TTargetResult result(const QString &target, TTargetResult::TOutcome outcome, const QString &reason, quint32 files)
{
    TTargetResult r;
    r.target = target;
    r.outcome = outcome;
    r.reason = reason;
    r.filesSent = files;
    return r;
}

// The numbers fit together: the two Ok targets sent 6 and 4 files, which gives the 10 in
// filesCopied. The third target is on the same server as the failed second one, hence its reason
// for being skipped.
TRunSummary exampleSummary()
{
    TRunSummary summary;
    summary.targets = {
        result(u"/srv/releases/myapp/"_s, TTargetResult::TOutcome::Ok, {}, 6),
        result(u"ftp.example.org:21/pub/myapp"_s, TTargetResult::TOutcome::Failed, u"530 Authentication failed."_s, 0),
        result(u"ftp.example.org:21/pub/myapp/beta"_s, TTargetResult::TOutcome::Skipped,
               tx("the connection to this server failed before"), 0),
        result(u"files.example.net:990/releases"_s, TTargetResult::TOutcome::Ok, {}, 4),
    };
    summary.filesCopied = 10;
    return summary;
}

// The result of the run as the user sees it, until Return closes it.
void saveResult(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    TTransferStatus status;
    const int widthChosen = status.width();
    status.showWindow(tx("Task:") + u" myapp"_s, QString(), tx("Copy files"));
    status.setStatus(tx("Connected to:") + u" files.example.net"_s);
    status.setStatus(tx("Done"));
    status.showSummary(exampleSummary());
    QString result;
    QTimer::singleShot(50, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(name + u".png"_s);
        EXPECT_TRUE(modal->grab().save(path)) << path.toStdString();
        const auto *end = modal->findChild<QLabel *>(u"StatusLabel"_s);
        EXPECT_EQ(end->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(end->text().endsWith(SafeFormat(tx("%u of %u target(s) failed"), {1, 4})))
            << end->text().toStdString();
        const auto *list = modal->findChild<QListWidget *>();
        for (int i = 0; list && i < list->count(); ++i) {
            result += list->item(i)->text() + u'\n';
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(i)->text()), list->viewport()->width())
                << "cut: " << list->item(i)->text().toStdString();
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    status.closeWindow(0, 10);
    EXPECT_TRUE(result.contains(tx("Summary:"))) << result.toStdString();
    TIniFile ini;
    status.saveSettings(ini, u"Status"_s);
    TTransferStatus next;
    next.loadSettings(ini, u"Status"_s);
    EXPECT_EQ(next.width(), widthChosen) << "the widening lasts one run";
}

} // namespace

TEST(ScreenshotsRunSummary, OneFailedTargetInEnglishAndGerman)
{
    // Qt widgets need an application object, so this comes before the first window is made.
    test::EnsureGuiApp();
    saveResult(u"run-summary"_s);

    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    ActivateLanguage(u"de"_s, catalogs);
    ASSERT_EQ(ActiveLanguage(), u"de"_s);
    // The texts go through tx() when saveResult runs, so the same function gives the German
    // picture once the language has changed.
    saveResult(u"run-summary-de"_s);
    // The language outlives this test, so it is set back for the tests that follow in the same
    // process.
    ActivateLanguage(u"en"_s, catalogs);
}
