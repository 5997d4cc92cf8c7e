// FTP, FTPS and SFTP servers side by side in the window: each is shown with
// what applies to its protocol, named by its scheme, in the list, the
// details, the server dialog, the run's summary and the program's info box.

#include "MainWindowFixture.h"

#include "testsupport/FtpTestServer.h"
#include "ui/FtpDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct TProtocolRow {
    const char *name;
    TServerProtocol protocol;
    qint32 secureMode;
    QString scheme;
    QString details; // the details' status text
};

const TProtocolRow kRows[] = {
    {"FTP", TServerProtocol::Ftp, 0, u"ftp://"_s, u"Secure mode: \nNo"_s},
    {"FTPS", TServerProtocol::Ftp, 2, u"ftps://"_s, u"Secure mode: \nRequire"_s},
    {"SFTP", TServerProtocol::Sftp, 0, u"sftp://"_s, u"SSH log-in: \nPrivate key file"_s},
};

class MainWindowProtocols : public MainWindowTest {
public:
    // One server of each protocol, all on `port`, each with an absolute
    // remote folder and passive mode set.
    QList<TFtpSettings> servers(quint16 port) const
    {
        QList<TFtpSettings> result;
        qint32 id = 0;
        for (const TProtocolRow &row : kRows) {
            TFtpSettings server = TestServer(u"127.0.0.1"_s, id++);
            server.FtpPar.Protocol = row.protocol;
            server.FtpPar.SecureMode = row.secureMode;
            server.FtpPar.Port = port;
            server.FtpPar.Directory = u"/pub"_s;
            server.FtpPar.Passive = true;
            server.FtpPar.Password = "pw";
            if (row.protocol == TServerProtocol::Sftp) {
                server.FtpPar.SshAuth = TSshAuth::KeyFile;
                server.FtpPar.KeyFile = root + u"/no-such-key"_s;
            }
            result << server;
        }
        return result;
    }
};

} // namespace

TEST_F(MainWindowProtocols, ListDetailsDialogAndInfoBoxFollowTheProtocol)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    const QList<TFtpSettings> list = servers(2121);
    task.FtpServers.assign(list.begin(), list.end());
    openWindow({saveTask(task, u"protocols.rlt"_s)});
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    for (int row = 0; row < int(std::size(kRows)); ++row) {
        const TProtocolRow &expected = kRows[row];
        selectRow(form->lbFtpServer, row);
        EXPECT_EQ(form->lbFtpServer->item(row)->text().toStdString(), QString(expected.scheme + u"127.0.0.1:2121/pub"_s).toStdString()) << expected.name;
        EXPECT_EQ(form->laStatus->text().toStdString(), expected.details.toStdString()) << expected.name;
        EXPECT_EQ(form->laPass->isVisible(), expected.protocol == TServerProtocol::Ftp)
            << expected.name << ": SFTP has no passive mode";
    }

    TFtpDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Server") << "the dialog edits SFTP servers too";

    QString info;
    modals.then(Answer(QMessageBox::Ok, &info));
    click(form->btnInfo);
    expectScriptDone();
    EXPECT_TRUE(info.contains(u"FTP, FTPS and SFTP servers"_s)) << info.toStdString();
}

// Servers that refuse the connection still have their line in the summary,
// each named with its scheme.
TEST_F(MainWindowProtocols, TheSummaryNamesEachServerWithItsScheme)
{
    FtpTestServer stopped; // its port has nobody listening once it is stopped
    RELAYON_REQUIRE_FTP_SERVER(stopped);
    const quint16 port = stopped.port();
    stopped.stop();

    makeReleaseTree();
    CopyTask task = releaseTask();
    const QList<TFtpSettings> list = servers(port);
    task.FtpServers.assign(list.begin(), list.end());
    for (const TFtpSettings &server : list)
        task.FtpTargets.push_back({{server.ID, QString()}, false});
    openWindow({saveTask(task, u"protocols.rlt"_s)});

    QStringList lines;
    for (size_t i = 0; i < std::size(kRows); ++i)
        modals.then(Answer(QMessageBox::Ok));
    modals.then(CloseResult(&lines));
    click(form->btnCopy);
    expectScriptDone();
    const QString text = lines.join(u'\n');
    for (const TProtocolRow &row : kRows) {
        const QString start = u"  "_s + row.scheme + u"127.0.0.1:"_s + QString::number(port) + u"/pub: failed"_s;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }))
            << row.name << "\n" << text.toStdString();
    }
}
