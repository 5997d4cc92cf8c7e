// Passwords a task does not keep, asked for in the window once the FTP
// server or ssh asks for them: never for a server that cannot be reached,
// again after a refused one (three tries in all), and the one the server
// took serves the rest of the run.

#include "MainWindowFixture.h"

#include "sftp/SshAskPass.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/SshTools.h"
#include "testsupport/TestFiles.h"
#include "ui/PasswordDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// ssh starts the program it runs in as its askpass: here that is this test
// program, which answers as the real program's main() does, before any
// test runs.
[[maybe_unused]] const bool kAskPassAnswered = [] {
    if (!sftp::IsAskPassInvocation())
        return false;
    QFile file(u"/proc/self/cmdline"_s);
    QList<QByteArray> words = file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    if (!argv.empty())
        argv.pop_back(); // after the last NUL
    std::exit(sftp::RunAskPass(int(argv.size()), argv.data()));
}();

enum class Protocol { Ftp, Sftp };

// What one password box showed; `serverAsked`: the FTP server had asked
// for the password (331) by the time it showed.
struct ShownBox {
    QString text;
    bool serverAsked = false;
};

class MainWindowPassword : public MainWindowTest {
public:
    TFtpSettings ftpServer(const FtpTestServer &ftp, qint32 id = 0) const
    {
        TFtpSettings s;
        s.ID = id;
        s.FtpPar.Host = ftp.host();
        s.FtpPar.Port = ftp.port();
        s.FtpPar.Username = ftp.user();
        s.FtpPar.Directory = ftp.remoteDir();
        return s;
    }

    TFtpSettings sftpServer(const SshTestServer &ssh, qint32 id = 0) const
    {
        TFtpSettings s;
        s.ID = id;
        s.FtpPar.Protocol = TServerProtocol::Sftp;
        s.FtpPar.Host = ssh.host();
        s.FtpPar.Port = ssh.port();
        s.FtpPar.Username = ssh.user();
        s.FtpPar.Directory = ssh.dataDir() + u"/pub"_s;
        s.FtpPar.SshAuth = TSshAuth::Password;
        s.FtpPar.HostKey = ssh.hostKeyFingerprint();
        s.FtpPar.ConnTimeout = 10000;
        return s;
    }

    // A task with a target in each of `folders` on each server.
    void openTask(const QList<TFtpSettings> &servers, const QStringList &folders = {u"beta"_s})
    {
        if (!QFile::exists(root + u"/build/App.exe"_s))
            makeReleaseTree();
        CopyTask task = releaseTask();
        task.FtpServers.assign(servers.begin(), servers.end());
        for (const TFtpSettings &server : servers)
            for (const QString &folder : folders)
                task.FtpTargets.push_back({{server.ID, folder}, false});
        openWindow({saveTask(task, u"pwd.rlt"_s)});
    }

    // The password box: types `password`, or cancels without one.
    ModalScript::Step typePassword(std::optional<QString> password, const FtpTestServer *ftp = nullptr)
    {
        return [this, password, ftp](QWidget *window) {
            auto *dialog = qobject_cast<TPasswordDialog *>(window);
            ASSERT_NE(dialog, nullptr) << window->windowTitle().toStdString();
            // The server's log line may come a moment after its reply.
            const bool asked = ftp && QTest::qWaitFor([ftp] { return ftp->log().contains(u"331 "_s); }, 3000);
            boxes.push_back({dialog->windowTitle() + u'|' + dialog->lblPrompt->text(), asked});
            if (!password) {
                dialog->reject();
                return;
            }
            dialog->edtPwd->setText(*password);
            dialog->OKBtn->click();
        };
    }

    // Starts a server of `protocol` and opens a task with a target in each
    // of `folders` on it; `folder` is then its remote folder on the disk.
    // Skips where the server cannot run, or cannot take passwords.
    void serveOn(Protocol protocol, const QStringList &folders)
    {
        if (protocol == Protocol::Ftp) {
            ftpd.emplace();
            RELAYON_REQUIRE_FTP_SERVER(*ftpd);
            openTask({ftpServer(*ftpd)}, folders);
            remoteFolder = ftpd->rootDir();
            rightPassword = ftpd->password();
            return;
        }
        sshd.emplace();
        RELAYON_REQUIRE_SSH_SERVER(*sshd);
        if (!sshd->hasPasswordLogin())
            GTEST_SKIP() << "password logins need the fixture to run as root";
        openTask({sftpServer(*sshd)}, folders);
        remoteFolder = sshd->dataDir() + u"/pub"_s;
        rightPassword = QString::fromLatin1(sshd->password());
    }

    // Ends the window and the server of the last serveOn().
    void stopServing()
    {
        closeWindow();
        ftpd.reset();
        sshd.reset();
        boxes.clear();
    }

    // Start copy; the run ends with its result, which is closed.
    QStringList runToTheEnd()
    {
        QStringList lines;
        modals.then(CloseResult(&lines));
        click(form->btnCopy);
        expectScriptDone();
        return lines;
    }

    std::vector<ShownBox> boxes;
    std::optional<FtpTestServer> ftpd;
    std::optional<SshTestServer> sshd;
    QString remoteFolder;
    QString rightPassword;
};

QString releaseIn(const QString &folder)
{
    return folder + u"/Setup-4.7.exe"_s;
}

} // namespace

// A server that refuses the connection is told as such, with no password
// box before: nothing has asked for one yet. So for every secret a login
// may lack: an FTP password, an FTP proxy's password, an SFTP password and
// the passphrase of an SFTP key.
TEST_F(MainWindowPassword, NoBoxForAServerThatRefusesTheConnection)
{
    FtpTestServer stopped;
    RELAYON_REQUIRE_FTP_SERVER(stopped);
    const quint16 port = stopped.port();
    stopped.stop();
    const QString key = root + u"/id_ed25519"_s;
    const ssh::ToolResult made = ssh::MakeKey(key, SshKeyType::Ed25519, "key-phrase");
    ASSERT_TRUE(made.ok) << made.output.toStdString();

    TFtpSettings ftp;
    ftp.FtpPar.Host = u"127.0.0.1"_s;
    ftp.FtpPar.Port = port;
    ftp.FtpPar.Username = u"ann"_s;
    TFtpSettings proxied = ftp;
    proxied.FtpPar.Host = u"ftp.example.org"_s;
    proxied.FtpPar.Password = "given";
    proxied.FtpPar.Proxy = {u"127.0.0.1"_s, u"gate"_s, {}, port, TIdFtpProxyType::fpcmSite};
    TFtpSettings sftp = ftp;
    sftp.FtpPar.Protocol = TServerProtocol::Sftp;
    sftp.FtpPar.SshAuth = TSshAuth::Password;
    TFtpSettings sftpKey = sftp;
    sftpKey.FtpPar.SshAuth = TSshAuth::KeyFile;
    sftpKey.FtpPar.KeyFile = key;
    const struct {
        TFtpSettings server;
        QString error; // the start of its error box
    } rows[] = {
        {ftp, u"Connection to FTP server failed: "_s},
        {proxied, u"Connection to FTP server failed: "_s},
        {sftp, u"Connection to SFTP server failed: 127.0.0.1:%1 refused the connection"_s.arg(port)},
        {sftpKey, u"Connection to SFTP server failed: 127.0.0.1:%1 refused the connection"_s.arg(port)},
    };
    QList<TFtpSettings> servers;
    for (const auto &row : rows) {
        servers << row.server;
        servers.back().ID = qint32(servers.size() - 1);
    }
    openTask(servers, {QString()});

    QStringList errors(std::size(rows));
    for (QString &error : errors)
        modals.then(Answer(QMessageBox::Ok, &error));
    runToTheEnd();
    for (qsizetype i = 0; i < errors.size(); ++i) {
        EXPECT_TRUE(errors[i].startsWith(rows[i].error)) << errors[i].toStdString();
        EXPECT_TRUE(errors[i].contains(u"refused"_s)) << errors[i].toStdString();
    }
}

// The first box comes once the server asks; a refused password may be typed
// again, and the box says why. The password the server took serves the
// second target on the server without a box.
TEST_F(MainWindowPassword, AWrongPasswordIsAskedAgainAndTheRightOneDelivers)
{
    for (const Protocol protocol : {Protocol::Ftp, Protocol::Sftp}) {
        SCOPED_TRACE(protocol == Protocol::Ftp ? "FTP" : "SFTP");
        serveOn(protocol, {u"a"_s, u"b"_s});
        if (IsSkipped() || HasFatalFailure())
            return;
        const FtpTestServer *asking = ftpd ? &*ftpd : nullptr;
        modals.then(typePassword(u"Wrong-Password-1"_s, asking)).then(typePassword(rightPassword, asking));
        const QStringList lines = runToTheEnd();

        ASSERT_EQ(boxes.size(), 2u) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(boxes[0].text.contains(u"requires a password!"_s)) << boxes[0].text.toStdString();
        EXPECT_FALSE(boxes[0].text.contains(u"refused"_s)) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[1].text.contains(u"refused the password"_s)) << boxes[1].text.toStdString();
        if (protocol == Protocol::Ftp) {
            EXPECT_TRUE(boxes[0].serverAsked) << "the box came before the server asked";
            EXPECT_TRUE(boxes[1].text.contains(u"530 "_s)) << boxes[1].text.toStdString();
        }
        const QByteArray setup = ReadFile(root + u"/build/Setup.exe"_s);
        EXPECT_EQ(ReadFile(releaseIn(remoteFolder + u"/a"_s)), setup) << lines.join(u'\n').toStdString();
        EXPECT_EQ(ReadFile(releaseIn(remoteFolder + u"/b"_s)), setup) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(form->task().FtpServers.at(0).FtpPar.Password.isEmpty()) << "the task keeps no typed password";
        stopServing();
    }
}

// Three refused passwords fail the target with the server's reason; no
// fourth box comes.
TEST_F(MainWindowPassword, ThreeRefusedPasswordsFailTheTargetWithTheServersReason)
{
    for (const Protocol protocol : {Protocol::Ftp, Protocol::Sftp}) {
        SCOPED_TRACE(protocol == Protocol::Ftp ? "FTP" : "SFTP");
        serveOn(protocol, {u"beta"_s});
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString reason = protocol == Protocol::Ftp ? u"Connection to FTP server failed: 530 "_s
                                                         : u"Connection to SFTP server failed: The login to "_s;
        for (int i = 1; i <= 3; ++i)
            modals.then(typePassword(u"Wrong-Password-%1"_s.arg(i)));
        QString error;
        modals.then(Answer(QMessageBox::Ok, &error));
        const QStringList lines = runToTheEnd();

        EXPECT_EQ(boxes.size(), 3u) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(error.startsWith(reason)) << error.toStdString();
        EXPECT_FALSE(QFile::exists(releaseIn(remoteFolder + u"/beta"_s)));
        EXPECT_TRUE(lines.filter(u": failed ("_s).size() == 1) << lines.join(u'\n').toStdString();
        for (const QString &line : lines)
            EXPECT_FALSE(line.contains(u"Wrong-Password"_s)) << line.toStdString();
        stopServing();
    }
}

// Cancel in the box (asked once the server asked) fails the target as a
// password nobody gave; the run goes no further on that server.
TEST_F(MainWindowPassword, CancelOfTheBoxFailsTheTarget)
{
    serveOn(Protocol::Ftp, {u"beta"_s});
    if (IsSkipped() || HasFatalFailure())
        return;
    QString error;
    modals.then(typePassword(std::nullopt, &*ftpd)).then(Answer(QMessageBox::Ok, &error));
    const QStringList lines = runToTheEnd();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].serverAsked) << "the box came before the server asked";
    EXPECT_TRUE(error.startsWith(u"Connection to FTP server failed: No password was given for server"_s))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(releaseIn(remoteFolder + u"/beta"_s)));
}
