// A run in the window against a server whose replies carry escape
// sequences, with a file of the release named so too: the progress window,
// its message boxes and the communication log show them as visible escapes.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/HostileText.h"
#include "testsupport/TestFiles.h"
#include "ui/FtpDialog.h"
#include "ui/TransferStatus.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Every text the progress window shows: title, labels, list lines, tips.
QStringList windowTexts(const TTransferStatus *status)
{
    QStringList texts = {status->windowTitle()};
    for (const QLabel *label : status->findChildren<QLabel *>())
        texts << label->text();
    const auto *list = status->findChild<QListWidget *>();
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text() << list->item(i)->toolTip();
    return texts;
}

} // namespace

TEST_F(MainWindowTest, ServerRepliesAndFileNamesReachTheWindowAndTheCommLogVisible)
{
    FtpTestServer ftp({.faults = {.refuseLogin = true, .replyText = kHostileReply}});
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    makeReleaseTree();
    WriteFileOrFail(root + u"/docs/"_s + kHostileFileName, "hostile name");
    CopyTask task = releaseTask();
    task.AdditionalFiles = {{root + u"/docs/"_s + kHostileFileName, true}};
    task.TargetDirs = {{root + u"/out/"_s, false}};
    task.FtpServers = {TaskServerFor(ftp)};
    task.FtpTargets = {{{0, QString()}, false}};
    openWindow({saveTask(task, u"hostile.rlt"_s)});
    editServer(0, [](TFtpDialog *dialog) { dialog->cbFtpLog->setChecked(true); });

    QStringList shown;
    QString errorBox;
    modals.then(Answer(QMessageBox::Ok, &errorBox));
    modals.then([&](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
        shown = windowTexts(status);
        status->findChild<QPushButton *>()->click();
    });
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/myapp-"_s + kHostileFileName)) << "the file keeps its name";

    const QString commLog = QString::fromUtf8(ReadFile(root + u"/config/FtpLog.txt"_s));
    const QString runLog = QString::fromUtf8(ReadFile(root + u"/tasks/hostile.log"_s));
    const struct {
        const char *sink;
        QString text;
        QString mark; // the hostile text, made visible
    } sinks[] = {
        {"window", shown.join(u'\n'), kVisibleReplyStart},
        {"window, file name", shown.join(u'\n'), kVisibleFileName},
        {"error box", errorBox, kVisibleReplyStart},
        {"communication log", commLog, kVisibleReplyStart},
        {"run log", runLog, kVisibleFileName},
    };
    for (const auto &sink : sinks) {
        SCOPED_TRACE(sink.sink);
        EXPECT_EQ(RawControls(sink.text), QString()) << sink.text.toStdString();
        EXPECT_TRUE(sink.text.contains(sink.mark)) << sink.text.toStdString();
    }
    modals.then(Answer(QMessageBox::No)); // the switch made the task modified
    closeWindow();
    expectScriptDone();
}
