// Runs from the main window that meet the network as it is: a server that is
// down for one run, Cancel while files are being sent, and a server that
// takes the connection and never says a word.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "testsupport/ScriptedFtpServer.h"
#include "testsupport/TestFiles.h"
#include "ui/FtpDialog.h"
#include "ui/NumberEdit.h"
#include "ui/TransferStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

TFtpSettings serverAt(const FtpTestServer &ftp, quint16 port)
{
    TFtpSettings s;
    s.FtpPar.Host = ftp.host();
    s.FtpPar.Port = port;
    s.FtpPar.Username = ftp.user();
    s.FtpPar.Password = ftp.password().toUtf8();
    s.FtpPar.Directory = ftp.remoteDir();
    return s;
}

// A loopback port where nothing listens any more.
quint16 closedPort()
{
    const ScriptedFtpServer probe([](ScriptedFtpSession &) {});
    EXPECT_TRUE(probe.isListening());
    return probe.port();
}

QString labelTexts(const TTransferStatus *status)
{
    QStringList texts;
    for (const QLabel *label : status->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u'|');
}

QStringList statusLines(const TTransferStatus *status)
{
    QStringList lines;
    if (const auto *list = status->findChild<QListWidget *>())
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
    return lines;
}

void pressButton(TTransferStatus *status)
{
    QPushButton *button = status->findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    button->click();
}

// The progress window with the run's result: closed with its button.
ModalScript::Step closeResult(QStringList *lines = nullptr)
{
    return [lines](QWidget *window) {
        auto *status = qobject_cast<TTransferStatus *>(window);
        ASSERT_NE(status, nullptr) << window->windowTitle().toStdString();
        if (lines)
            *lines = statusLines(status);
        pressButton(status);
    };
}

class MainWindowNetwork : public MainWindowTest {
public:
    QString taskFor(const QList<TFtpSettings> &servers, const QStringList &folders)
    {
        makeReleaseTree();
        CopyTask task = releaseTask();
        task.CreateMd5 = true;
        task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, false}, {root + u"/docs/license.txt"_s, false}};
        task.FtpServers.assign(servers.begin(), servers.end());
        for (const QString &folder : folders)
            task.FtpTargets.push_back({{0, folder}, false});
        return saveTask(task, u"net.rlt"_s);
    }

    QString runLog() const { return QString::fromUtf8(ReadFile(root + u"/tasks/net.log"_s)); }
};

} // namespace

// A server that could not be reached in one run is tried again in the next:
// the mark that skips it belongs to the run that set it.
TEST_F(MainWindowNetwork, AServerThatFailedIsTriedAgainInTheNextRun)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskFor({serverAt(ftp, closedPort())}, {u"beta"_s})});

    QString box;
    modals.then(Answer(QMessageBox::Ok, &box)).then(closeResult());
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_EQ(box, u"Connection to FTP server failed: Connection refused"_s);

    // The server is back, where the task now points.
    editServer(0, [&ftp](TFtpDialog *dialog) { dialog->edtPort->setValue(ftp.port()); });

    modals.then(closeResult());
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_EQ(ReadFile(ftp.rootDir() + u"/beta/Setup-4.7.exe"_s), ReadFile(root + u"/build/Setup.exe"_s))
        << runLog().toStdString();

    modals.then(Answer(QMessageBox::No)); // the edit made the task modified
    closeWindow();
    expectScriptDone();
}

// Cancel while the server has yet to take the setup: that upload stops
// before a byte of it went, nothing else is sent to this target or the
// next, no connection error appears, and the run ends as cancelled. (What
// a Cancel leaves of a setup that had arrived in part or whole:
// MainWindowCancelTest.cpp.)
TEST_F(MainWindowNetwork, CancelDuringAnUploadSendsNothingMore)
{
    FtpServerOptions options;
    options.faults.delayReplyCommand = u"STOR"_s;
    options.faults.delayReplySeconds = 1.5;
    FtpTestServer ftp(options);
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    openWindow({taskFor({serverAt(ftp, ftp.port())}, {u"beta"_s, u"gamma"_s})});

    TTransferStatus *status = form->transferStatus();
    // Well inside the server's delay, once the upload has begun.
    QElapsedTimer clock;
    qint64 cancelDue = -1;
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cancelDue < 0 && status->isVisible() && !status->showsResult()
            && statusLines(status).filter(u"Setup file"_s).size() == 1)
            cancelDue = clock.elapsed() + 300;
        if (!cancelled && cancelDue >= 0 && clock.elapsed() >= cancelDue) {
            cancelled = true;
            pressButton(status);
        }
    });
    clock.start();
    poll.start(10);
    QStringList lines;
    modals.then(closeResult(&lines));
    click(form->btnCopy);
    poll.stop();
    expectScriptDone(); // no error box
    ASSERT_TRUE(cancelled);

    // The client may have written the whole setup into the data connection
    // while the server held its reply back: then it is in place and counted
    // as sent. Otherwise nothing of it stays; never a part of it, nor a
    // temporary name.
    const QStringList left = QDir(ftp.rootDir() + u"/beta"_s).entryList(QDir::Files | QDir::Hidden);
    const bool sent = !left.isEmpty();
    if (sent) {
        EXPECT_EQ(left, QStringList{u"Setup-4.7.exe"_s});
        EXPECT_EQ(ReadFile(ftp.rootDir() + u"/beta/Setup-4.7.exe"_s), ReadFile(root + u"/build/Setup.exe"_s));
    }
    const QString summary = u"/beta: failed (Terminated by user), %1 file(s) sent"_s.arg(sent ? 1 : 0);
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.endsWith(summary); }), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(ftp.rootDir() + u"/gamma"_s));
    const QString log = runLog();
    EXPECT_EQ(log.count(u"==> Terminated by user"_s), 1) << log.toStdString(); // an error once
    EXPECT_FALSE(log.contains(u"Connection to FTP server failed"_s)) << log.toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1).trimmed(), u"Canceled by user!"_s) << lines.join(u'\n').toStdString();
}

// A server that takes the connection and never greets: the window keeps
// running its events, and Cancel ends the wait at once instead of after the
// connect time-out.
TEST_F(MainWindowNetwork, CancelEndsTheWaitForASilentServer)
{
    FtpTestServer ftp; // only for the account of the task's server
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    ScriptedFtpServer silent([](ScriptedFtpSession &s) { s.pause(120000); }); // never greets
    ASSERT_TRUE(silent.isListening());
    openWindow({taskFor({serverAt(ftp, silent.port())}, {u"beta"_s})});

    TTransferStatus *status = form->transferStatus();
    QElapsedTimer clock;
    qint64 cancelDue = -1;
    qint64 cancelPressed = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cancelDue < 0 && status->isVisible() && labelTexts(status).contains(u"Connecting to FTP server"_s))
            cancelDue = clock.elapsed() + 300;
        if (cancelDue >= 0 && cancelPressed < 0 && clock.elapsed() >= cancelDue) {
            cancelPressed = clock.elapsed();
            pressButton(status);
        }
    });
    poll.start(10);
    qint64 ended = -1;
    modals.then([&](QWidget *window) {
        ended = clock.elapsed();
        closeResult()(window);
    });
    clock.start();
    click(form->btnCopy);
    poll.stop();
    expectScriptDone(); // no "failed" box
    ASSERT_GE(cancelDue, 0) << "the window never showed the connect";
    EXPECT_LT(ended - cancelDue, 1000) << "Cancel pressed at " << cancelPressed << " ms, the run ended at " << ended;
    EXPECT_LT(ended, 15000) << "the whole run";
    const QString log = runLog();
    EXPECT_EQ(log.count(u"==> Terminated by user"_s), 1) << log.toStdString(); // an error once
    EXPECT_FALSE(log.contains(u"Connection to FTP server failed"_s)) << log.toStdString();
}
