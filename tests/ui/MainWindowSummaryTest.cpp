// What the window tells at the end of a run whose FTP target failed.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "ui/TransferStatus.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Adds nothing to the fixture; it gives the test below a suite name of its own.
class MainWindowSummary : public MainWindowTest {};

} // namespace

TEST_F(MainWindowSummary, ErrorBoxAndProgressWindowGiveTheReason)
{
    FtpTestServer stopped; // its port has nobody listening once it is stopped
    RELAYON_REQUIRE_FTP_SERVER(stopped);
    const quint16 port = stopped.port();
    stopped.stop();

    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    TFtpSettings server = TestServer(u"127.0.0.1"_s, 0);
    server.FtpPar.Port = port;
    server.FtpPar.Password = "pw";
    task.FtpServers = {server};
    task.FtpTargets = {{{0, QString()}, false}};
    openWindow({saveTask(task, u"summary.rlt"_s)});

    QString box;
    QStringList lines;
    modals.then(Answer(QMessageBox::Ok, &box));
    modals.then(CloseResult(&lines));
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_EQ(box, u"Connection to FTP server failed: Connection refused"_s);
    const QString text = lines.join(u'\n');
    EXPECT_TRUE(lines.contains(u"  "_s + root + u"/out/: ok, 1 file(s) sent"_s)) << text.toStdString();
    EXPECT_TRUE(lines.contains(u"  ftp://127.0.0.1:"_s + QString::number(port)
                               + u"/pub: failed (Connection refused), 0 file(s) sent"_s))
        << text.toStdString();
}
