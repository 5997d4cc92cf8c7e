// Writes a PNG of the directory chooser, the small dialogs and the FTP
// settings dialogs into <build>/screenshots/, so that their look can be
// checked by eye.

#include "ui/CharTableDialog.h"
#include "ui/EditHistListDialog.h"
#include "ui/FtpDialog.h"
#include "ui/FtpProxyDialog.h"
#include "ui/InputTextDialog.h"
#include "ui/ListSelectDialog.h"
#include "ui/PasswordDialog.h"
#include "ui/SelectDialog.h"
#include "ui/SelectFtpDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/WindowPlacement.h"

#include "testsupport/GuiApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// Like a plain screenshot fixture, but its modal helper knows the dialog's type, so a test can
// fill in fields before the picture is taken.
class ScreenshotsB : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApp();
        // Built from the executable's folder, so the current directory has no influence on where
        // the pictures go.
        folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    void save(QWidget *widget, const QString &name)
    {
        // Let worker threads (the folder model) and layouts settle.
        for (int i = 0; i < 5; ++i) {
            // One pass isn't enough when a worker thread delivers its result later. Five rounds
            // with a 20 ms wait give it about 100 ms, and each round handles what has arrived
            // since the last.
            QApplication::processEvents();
            QTest::qWait(20);
        }
        const QString path = QDir(folder).filePath(name + u".png"_s);
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }

    // Grabs the modal dialog of type T once `open` shows it, after
    // `prepare` has set it up, then closes it.
    template <typename T>
    void saveModal(const QString &name, const std::function<void()> &open,
                   const std::function<void(T *)> &prepare = {})
    {
        // Queued first because open() blocks; the dialog's own event loop then runs it. Name and
        // `prepare` are copied into the lambda.
        QTimer::singleShot(50, [this, name, prepare] {
            // The cast gives null for a dialog of another type as well as for no dialog, so a
            // wrong window isn't saved under this name.
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << name.toStdString();
            // An omitted `prepare` is an empty std::function, and calling that would throw.
            if (prepare)
                prepare(dialog);
            save(dialog, name);
            // Leaves the dialog as if it had been cancelled, which ends the blocking call in
            // open().
            dialog->reject();
        });
        // Comes back after the picture has been saved and the dialog rejected.
        open();
    }

    QString folder;
};

// Gives a server with its main fields filled in, so that the dialogs don't appear blank. Each call
// returns a fresh value that the caller can change freely.
TFtpParams sampleServer()
{
    // Starts from the defaults, so the fields not set below still hold usable values.
    TFtpParams par = DefaultValues();
    par.Caption = u"Release server"_s;
    par.Host = u"ftp.example.org"_s;
    par.Username = u"release-bot"_s;
    par.Password = "secret";
    par.Directory = u"/pub/releases/myapp"_s;
    par.SecureMode = 2;
    par.Proxy.Server = u"proxy.example.lan"_s;
    par.Proxy.Port = 2121;
    par.Proxy.Username = u"fwuser"_s;
    par.Proxy.Mode = TIdFtpProxyType::fpcmUserSite;
    return par;
}

} // namespace

TEST_F(ScreenshotsB, FtpDialogs)
{
    TFtpDialog ftp;
    TFtpParams par = sampleServer();
    saveModal<TFtpDialog>(u"ftp-connection"_s, [&] { ftp.Execute(par, true, true, true); });
    TFtpParams plain = DefaultValues();
    saveModal<TFtpDialog>(u"ftp-connection-new-server"_s, [&] { ftp.Execute(plain, false, false, false); });
    TFtpParams sftp = sampleServer();
    sftp.Caption = u"Release mirror"_s;
    sftp.Host = u"sftp.example.org"_s;
    sftp.Protocol = TServerProtocol::Sftp;
    sftp.Port = kSftpPort;
    sftp.SshAuth = TSshAuth::KeyFile;
    sftp.KeyFile = u"/home/release-bot/.ssh/id_ed25519"_s;
    sftp.HostKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    saveModal<TFtpDialog>(u"sftp-connection"_s, [&] { ftp.Execute(sftp, true, true, true); });

    TFtpProxyDialog proxy;
    TFtpProxyParams proxyPar = par.Proxy;
    saveModal<TFtpProxyDialog>(u"ftp-proxy"_s, [&] { proxy.Execute(proxyPar, true); });

    TSelectFtpDialog target;
    const QList<TFtpServerItem> servers{{u"ftps://ftp.example.org:21//pub/releases/myapp"_s, 0},
                                        {u"ftp://mirror.example.net:21/myapp"_s, 1}};
    qint32 id = 0;
    QString sub = u"windows/installers"_s;
    saveModal<TSelectFtpDialog>(u"ftp-select-target"_s, [&] { target.Execute(servers, id, sub); });

    TPasswordDialog pwd;
    QByteArray secret;
    saveModal<TPasswordDialog>(
        u"password"_s,
        [&] { pwd.Execute(u"FTP server"_s, u"Password for release-bot@ftp.example.org:"_s, secret); },
        [](TPasswordDialog *d) { d->edtPwd->setText(u"typed"_s); });
    // Asked again after the server refused the password typed before.
    saveModal<TPasswordDialog>(u"password-again"_s, [&] {
        pwd.Execute(u"FTP connection"_s,
                    u"The server refused the password: 530 Login incorrect.\r\nThe connection to server:\r\n"
                    "  ftp.example.org:21\r\nfor user: \"release-bot\" requires a password!"_s,
                    secret);
    });
    QString text;
    int enc = 0;
    saveModal<TPasswordDialog>(u"password-full"_s, [&] {
        pwd.Execute(NoPosition, u"Private key"_s,
                    u"The certificate file\r\n/home/ann/.config/relayon/client.pem\r\nneeds its pass phrase:"_s,
                    true, true, text, enc);
    });
}

TEST_F(ScreenshotsB, DirectoryChooser)
{
    // Removed with its contents at the end of the test, so the chooser shows a known tree and not
    // the folders of the machine.
    QTemporaryDir tmp;
    const QString base = QDir::cleanPath(tmp.path()) + u"/projects"_s;
    // mkpath() creates missing parents too, so "/myapp" and "/myapp/build" need no entries of
    // their own.
    for (const char16_t *sub : {u"/myapp/build/release", u"/myapp/docs", u"/myapp/installer", u"/tools"})
        QDir().mkpath(base + QString::fromUtf16(sub));
    for (const char16_t *name : {u"/myapp/build/release/Setup-4.7.exe", u"/myapp/build/release/Setup-4.7.sha256",
                                 u"/myapp/build/release/readme.txt"}) {
        QFile file(base + QString::fromUtf16(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1500 bytes each, so the files aren't empty.
        file.write(QByteArray(1500, 'x'));
    }

    TShellDirDialog chooser;
    // Both history entries are folders created above.
    chooser.setHistory({base + u"/myapp/installer"_s, base + u"/tools"_s});
    QString dir = base + u"/myapp/build/release"_s;
    saveModal<TShellDirDialog>(u"directory-chooser"_s, [&] {
        chooser.Execute(u"Select target directory"_s, true, true, true, base, dir);
    });
    // Same chooser and folder as before, now with the files box ticked. The waiting in save()
    // gives the folder model time to load the files before the grab.
    saveModal<TShellDirDialog>(
        u"directory-chooser-files"_s,
        [&] { chooser.Execute(u"Replace selected target directory"_s, true, true, true, base, dir); },
        [](TShellDirDialog *d) { d->cbxFiles->setChecked(true); });
}

TEST_F(ScreenshotsB, SmallDialogs)
{
    TSelectRequest request;
    request.title = u"Delete directory"_s;
    request.caption = u"Delete \"/home/ann/projects/myapp/build/old\""_s;
    request.type = TMsgDlgType::Warning;
    request.boldCaption = true;
    request.buttons = {u"&Definitely"_s, u"To &recycle bin"_s};
    saveModal<TSelectDialog>(u"choice-delete-directory"_s, [&] { SelectOption(request); });
    request.optionText = u"Apply to all further folders"_s;
    request.buttons << u"Skip"_s << u"Rename"_s;
    saveModal<TSelectDialog>(u"choice-two-rows"_s, [&] { SelectOption(request); });

    QStringList tasks{u"/home/ann/tasks/myapp.rlt"_s, u"/home/ann/tasks/tools.rlt"_s,
                      u"/home/ann/tasks/website.rlt"_s, u"[New Task]"_s};
    int index = 1;
    saveModal<TEditHistListDialog>(u"edit-list"_s, [&] {
        EditHistList(NoPosition, QString(), u"Recently used task files"_s, tasks, true, true, index);
    });

    QStringList history{u"0x3F2A9C1B"_s, u"ann@example.org"_s};
    QString key = u"0x3F2A9C1B"_s;
    saveModal<TInputTextDialog>(u"input-text"_s, [&] {
        InputText(NoPosition, u"Create OpenPGP signature"_s, u"Key ID:"_s, key, false, &history,
                  QString(), true);
    });

    TCharTableDialog table;
    table.selectCode(0xE9);
    table.show();
    save(&table, u"character-table"_s);
    table.close();

    QWidget host;
    host.resize(300, 200);
    host.show();
    TListSelectDialog popup;
    popup.AddItem(u"UTF-8"_s, 65001);
    popup.AddItem(u"Western European (Windows) - (1252)"_s, 1252);
    popup.AddItem(u"Central European (ISO) - (28592)"_s, 28592);
    popup.setMinWidth(120);
    popup.ShowList(QPoint(40, 40));
    save(&popup, u"list-select"_s);
    popup.close();
}
