// Cancel in the middle of a run from the main window: what becomes of the
// file that was under way, what the window, the summary and the report say
// of it and of the targets the run never reached, and what the button does
// until the run has ended.

#include "MainWindowFixture.h"

#include "testsupport/FaultProxy.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/SftpTestSettings.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"
#include "ui/TransferStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

QStringList linesOf(const TTransferStatus *status)
{
    QStringList lines;
    const auto *list = status->findChild<QListWidget *>();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QPushButton *buttonOf(const TTransferStatus *status)
{
    return status->findChild<QPushButton *>(u"Button"_s);
}

// A file of `size` bytes in `folder`, under whatever name.
bool holdsFileOfSize(const QString &folder, qint64 size)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    return std::any_of(files.cbegin(), files.cend(), [size](const QFileInfo &info) { return info.size() == size; });
}

const char *kindName(FtpServerKind kind)
{
    switch (kind) {
    case FtpServerKind::PyFtpd:
        return "pyftpdlib";
    case FtpServerKind::Vsftpd:
        return "vsftpd";
    case FtpServerKind::ProFtpd:
        return "ProFTPD";
    }
    return "?";
}

class MainWindowCancel : public MainWindowTest {
public:
    QString reportFile() const { return root + u"/run.json"_s; }

    QJsonArray reportedTargets() const
    {
        return QJsonDocument::fromJson(ReadFile(reportFile())).object()[u"targets"_s].toArray();
    }

    // The window's summary and the report of a run cancelled during the
    // setup's upload to the first of two targets, with the setup `sent`
    // or not: nothing after it went, and the second target was skipped.
    void expectCancelledDuringTheSetup(const QStringList &lines, bool sent) const
    {
        const QString shown = lines.join(u'\n');
        const QString first = u": failed (Terminated by user), %1 file(s) sent"_s.arg(sent ? 1 : 0);
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.endsWith(first); }), 1)
            << shown.toStdString();
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                                [](const QString &l) { return l.endsWith(u"/stable: skipped (cancelled)"_s); }),
                  1)
            << shown.toStdString();
        const QJsonArray targets = reportedTargets();
        ASSERT_EQ(targets.size(), 2) << shown.toStdString();
        EXPECT_EQ(targets[0][u"status"_s].toString(), u"failed"_s);
        EXPECT_EQ(targets[0][u"filesSent"_s].toInt(), sent ? 1 : 0);
        const QJsonArray files = targets[0][u"files"_s].toArray();
        ASSERT_EQ(files.size(), 1) << "the setup was under way, nothing after it";
        EXPECT_EQ(files[0][u"name"_s].toString(), u"Setup-4.7.exe"_s);
        EXPECT_EQ(files[0][u"status"_s].toString(), sent ? u"ok"_s : u"failed"_s);
        EXPECT_EQ(targets[1][u"status"_s].toString(), u"skipped"_s);
        EXPECT_EQ(targets[1][u"reason"_s].toString(), u"cancelled"_s);
    }

    // The release tree with checksum files, so that something would follow
    // the setup; the report goes to reportFile().
    CopyTask cancelTask()
    {
        if (!QFileInfo::exists(root + u"/build/Setup.exe"_s))
            makeReleaseTree();
        CopyTask task = releaseTask();
        task.CreateMd5 = true;
        task.ReportFile = reportFile();
        return task;
    }
};

} // namespace

// Cancel comes when the server has the whole setup but holds back its
// answer to the upload (and to the ABOR that follows), so that the client
// gives the connection up; or when half the setup is there and the rest
// stands still. A whole setup is sent: under its own name it stays, under
// its temporary name it takes its place (on a new connection). Half a
// setup goes. Nothing after it is sent, and the targets the run never
// reached are skipped.
TEST_F(MainWindowCancel, TheSetupUnderWayIsSentWhenWholeAndRemovedWhenNot)
{
    struct Case {
        FtpServerKind kind;
        bool temporaryNames;
        bool wholeAtCancel;
    };
    const Case cases[] = {
        {FtpServerKind::PyFtpd, true, true},  {FtpServerKind::Vsftpd, true, true},
        {FtpServerKind::ProFtpd, true, true}, {FtpServerKind::PyFtpd, false, true},
        {FtpServerKind::Vsftpd, false, true}, {FtpServerKind::PyFtpd, true, false},
        {FtpServerKind::Vsftpd, true, false}, {FtpServerKind::ProFtpd, false, false},
    };
    const qint64 setupSize = 200000; // makeReleaseTree()'s
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + (c.temporaryNames ? ", temporary names" : ", own names")
                     + (c.wholeAtCancel ? ", whole" : ", half"));
        FtpTestServer ftp({.kind = c.kind});
        RELAYON_REQUIRE_FTP_SERVER(ftp);
        FaultProxyOptions faults{.targetPort = ftp.port()};
        if (c.wholeAtCancel) {
            faults.delayReplyMatching = u"^226"_s;
            faults.delaySeconds = 30;
            faults.delayAfterUpload = true;
        } else {
            faults.cut = ProxyCut::Data;
            faults.afterDataBytes = setupSize / 2;
            faults.stallAtCut = true;
        }
        FaultProxy proxy(faults);
        RELAYON_REQUIRE_PROXY(proxy);
        QFile::remove(reportFile());
        CopyTask task = cancelTask();
        ASSERT_EQ(QFileInfo(task.SetupFile).size(), setupSize);
        task.FtpServers = {TaskServerFor(ftp, 1, proxy.host(), proxy.port()), TaskServerFor(ftp, 2)};
        task.FtpServers[0].FtpPar.UploadTempName = c.temporaryNames;
        task.FtpTargets = {{{1, u"beta"_s}, false}, {{2, u"stable"_s}, false}};
        openWindow({saveTask(task, u"run.rlt"_s)});

        TTransferStatus *status = form->transferStatus();
        QElapsedTimer clock;
        qint64 cancelledAt = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (cancelledAt < 0 && status->isVisible() && !status->showsResult()
                && holdsFileOfSize(ftp.rootDir() + u"/beta"_s, c.wholeAtCancel ? setupSize : setupSize / 2)) {
                cancelledAt = clock.elapsed();
                buttonOf(status)->click();
            }
        });
        poll.start(10);
        QStringList lines;
        qint64 endedAt = -1;
        modals.then([&](QWidget *window) {
            ASSERT_EQ(window, status);
            endedAt = clock.elapsed();
            lines = linesOf(status);
            buttonOf(status)->click();
        });
        clock.start();
        click(form->btnCopy);
        poll.stop();
        expectScriptDone();
        ASSERT_GE(cancelledAt, 0) << proxy.log().toStdString();
        EXPECT_LT(endedAt - cancelledAt, 15000) << "the server's held answer is not waited for";

        const QString shown = lines.join(u'\n');
        const QStringList arrived = c.wholeAtCancel ? QStringList{u"Setup-4.7.exe"_s} : QStringList();
        EXPECT_EQ(QDir(ftp.rootDir() + u"/beta"_s).entryList(QDir::Files | QDir::Hidden), arrived)
            << shown.toStdString();
        if (c.wholeAtCancel) {
            EXPECT_EQ(ReadFile(ftp.rootDir() + u"/beta/Setup-4.7.exe"_s), ReadFile(task.SetupFile));
        }
        EXPECT_FALSE(QFileInfo::exists(ftp.rootDir() + u"/stable"_s));
        expectCancelledDuringTheSetup(lines, c.wholeAtCancel);
        closeWindow();
    }
}

// From Cancel to the end of the run (here the seconds the client gives a
// server that does not answer ABOR) the button says that the run is being
// cancelled and takes no second press; the result brings "OK" back.
TEST_F(MainWindowCancel, TheButtonSaysCancellingUntilTheRunHasEnded)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    FaultProxy proxy({.targetPort = ftp.port(), .delayReplyMatching = u"^226"_s, .delaySeconds = 30,
                      .delayAfterUpload = true});
    RELAYON_REQUIRE_PROXY(proxy);
    CopyTask task = cancelTask();
    task.FtpServers = {TaskServerFor(ftp, 1, proxy.host(), proxy.port())};
    task.FtpTargets = {{{1, u"beta"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    TTransferStatus *status = form->transferStatus();
    QPushButton *button = buttonOf(status);
    // A QString, not the string builder `+` makes, which would outlive the
    // temporaries it refers to.
    const auto state = [button]() -> QString {
        return button->text() + (button->isEnabled() ? u" (enabled)"_s : QString());
    };
    QSignalSpy requests(status, &TTransferStatus::cancelRequested);
    bool cancelled = false;
    QStringList whileCancelling;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!status->isVisible() || status->showsResult())
            return;
        if (cancelled) {
            whileCancelling << state();
            button->click();
            QTest::keyClick(status, Qt::Key_Escape);
        } else if (holdsFileOfSize(ftp.rootDir() + u"/beta"_s, QFileInfo(task.SetupFile).size())) {
            cancelled = true;
            button->click();
        }
    });
    poll.start(20);
    QString atEnd;
    modals.then([&](QWidget *window) {
        ASSERT_EQ(window, status);
        atEnd = state();
        button->click();
    });
    click(form->btnCopy);
    poll.stop();
    expectScriptDone();

    ASSERT_TRUE(cancelled);
    EXPECT_GT(whileCancelling.size(), 10);
    whileCancelling.removeDuplicates();
    EXPECT_EQ(whileCancelling, QStringList{u"Cancelling..."_s});
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(atEnd, u"OK (enabled)"_s);
    EXPECT_FALSE(status->isVisible());
}

// Over SFTP: Cancel comes while the connection stands still with part of
// the setup sent. That part goes (on a new connection), and the FTP
// target after it is skipped. (The rules for a setup found whole are the
// publishing step's, the same for every protocol; the FTP test above and
// tests/engine/RemoteTargetStepTest.cpp hold them.)
TEST_F(MainWindowCancel, OverSftpAPartOfTheSetupGoesAndTheOtherTargetsAreSkipped)
{
    FtpTestServer ftp; // a target the run never reaches
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    SshTestServer ssh;
    RELAYON_REQUIRE_SSH_SERVER(ssh);
    const qint64 setupSize = 200000;
    // The first connection only learns the pinned host key; the second
    // carries the setup.
    FaultProxy proxy({.targetPort = ssh.port(), .cut = ProxyCut::Data, .afterDataBytes = setupSize / 2,
                      .cutUpload = 2, .stallAtCut = true, .stream = true});
    RELAYON_REQUIRE_PROXY(proxy);
    CopyTask task = cancelTask();
    TFtpSettings sftp = SftpTaskServerFor(ssh, 1, ssh.dataDir() + u"/pub"_s, proxy.port());
    sftp.FtpPar.HostKey = ssh.hostKeyFingerprint();
    task.FtpServers = {sftp, TaskServerFor(ftp, 2)};
    task.FtpTargets = {{{1, QString()}, false}, {{2, u"stable"_s}, false}};
    openWindow({saveTask(task, u"run.rlt"_s)});

    const QString pub = ssh.dataDir() + u"/pub"_s;
    TTransferStatus *status = form->transferStatus();
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QFileInfoList files = QDir(pub).entryInfoList(QDir::Files | QDir::Hidden);
        if (!cancelled && status->isVisible() && !status->showsResult() && !files.isEmpty()
            && proxy.log().contains(u"stalled"_s)) {
            cancelled = true;
            buttonOf(status)->click();
        }
    });
    poll.start(10);
    QStringList lines;
    modals.then([&](QWidget *window) {
        ASSERT_EQ(window, status);
        lines = linesOf(status);
        buttonOf(status)->click();
    });
    click(form->btnCopy);
    poll.stop();
    expectScriptDone();
    ASSERT_TRUE(cancelled) << proxy.log().toStdString() << lines.join(u'\n').toStdString();

    const QString shown = lines.join(u'\n');
    EXPECT_EQ(QDir(pub).entryList(QDir::Files | QDir::Hidden), QStringList()) << shown.toStdString();
    expectCancelledDuringTheSetup(lines, false);
    EXPECT_EQ(reportedTargets()[0][u"kind"_s].toString(), u"sftp"_s);
    EXPECT_FALSE(QFileInfo::exists(ftp.rootDir() + u"/stable"_s));
}
