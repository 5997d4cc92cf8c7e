#include "ui/FtpDialog.h"
#include "ui/FtpProxyDialog.h"
#include "ui/NumberEdit.h"
#include "ui/PasswordDialog.h"
#include "ui/SelectFtpDialog.h"
#include "ui/WindowPlacement.h"

#include "platform/CodePage.h"
#include "platform/SecretStore.h"
#include "tasks/IniFile.h"
#include "tasks/ServerSecrets.h"
#include "testsupport/GuiApp.h"
#include "testsupport/PrivateKeyring.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/WhenModal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::WhenModal;

namespace {

// Answers the next message box and hands back its text.
void collectBox(QString &text)
{
    WhenModal<QMessageBox>([&text](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
}

// A server complete enough for OK to accept it: host and user name are the two fields the dialog
// insists on here. The port stays at the default of 21.
TFtpParams plainServer()
{
    TFtpParams par = DefaultValues();
    par.Host = u"ftp.example.org"_s;
    par.Username = u"ann"_s;
    par.Directory = u"pub"_s;
    return par;
}

// Fills every SFTP field with a value that differs from the defaults, so that a field lost on the
// way through the dialog shows up in a comparison. The passphrase has non-ASCII letters and is
// held as bytes in the system code page, as the dialog returns it.
TFtpParams sftpServer()
{
    TFtpParams par = plainServer();
    par.Caption = u"Mirror"_s;
    par.Protocol = TServerProtocol::Sftp;
    par.Port = 22;
    par.SshAuth = TSshAuth::KeyFile;
    par.KeyFile = u"/home/ann/.ssh/id_ed25519"_s;
    par.KeyPassphrase = platform::encodeSystem(u"grüne Tür"_s);
    par.HostKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    return par;
}

// Widgets need an application object, so tests that open dialogs use this fixture; the FtpDefaults
// tests work on plain values and do without it.
class FtpDialogs : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureGuiApp(); }
};

} // namespace

// Each field set here differs from its default, so a field that DefaultValues() failed to reset
// could not pass by chance. TimeOffset and Fingerprint are the two that have to survive.
TEST(FtpDefaults, DefaultValuesSetTheServerFieldsAndKeepTheOthers)
{
    TFtpParams start;
    start.Host = u"old"_s;
    start.Port = 990;
    start.Passive = false;
    start.TimeOffset = 7;
    start.Fingerprint = u"ab:cd"_s;
    start.Proxy.Mode = TIdFtpProxyType::fpcmSite;
    start.Proxy.Port = 8021;
    start.Protocol = TServerProtocol::Sftp;
    start.SshAuth = TSshAuth::Agent;
    start.KeyFile = u"/home/ann/.ssh/id_rsa"_s;
    start.KeyPassphrase = "pass";
    start.HostKey = u"SHA256:x"_s;
    const TFtpParams par = DefaultValues(start);
    EXPECT_TRUE(par.Host.isEmpty());
    EXPECT_EQ(par.Port, 21);
    EXPECT_TRUE(par.Passive);
    EXPECT_EQ(par.ConnTimeout, 20000);
    EXPECT_EQ(par.Proxy.Port, 2121);
    EXPECT_EQ(par.Proxy.Mode, TIdFtpProxyType::fpcmNone);
    EXPECT_EQ(par.Protocol, TServerProtocol::Ftp) << "a new server is an FTP server";
    EXPECT_EQ(par.SshAuth, TSshAuth::Password);
    EXPECT_TRUE(par.KeyFile.isEmpty() && par.KeyPassphrase.isEmpty() && par.HostKey.isEmpty())
        << "no key or trust carried over from another server";
    EXPECT_EQ(par.TimeOffset, 7) << "fields the dialog does not show stay";
    EXPECT_EQ(par.Fingerprint, u"ab:cd"_s);

    const TFtpSettings fresh = NewFtpSettings(4);
    EXPECT_EQ(fresh.ID, 4);
    EXPECT_EQ(fresh.FtpPar.Port, 21);
    EXPECT_FALSE(fresh.ConnectionError);
}

TEST(FtpDefaults, ServerUrlForms)
{
    struct Case {
        qint32 secure;
        qint32 port;
        QString dir;
        bool withDir;
        QString url;
    };
    const Case cases[] = {
        {0, 21, u"pub"_s, true, u"ftp://ftp.example.org:21/pub"_s},
        {0, 21, u"pub"_s, false, u"ftp://ftp.example.org:21"_s},
        {1, 21, u"pub"_s, true, u"ftps://ftp.example.org:21/pub"_s},
        {3, 990, QString(), true, u"ftps://ftp.example.org:990/"_s},
        {2, 2121, u"a/b"_s, false, u"ftps://ftp.example.org:2121"_s},
    };
    for (const Case &c : cases) {
        TFtpParams par = plainServer();
        par.SecureMode = c.secure;
        par.Port = c.port;
        par.Directory = c.dir;
        EXPECT_EQ(FtpServerUrl(par, c.withDir), c.url);
    }
    EXPECT_EQ(SecureModeCaption(0), u"No"_s);
    EXPECT_EQ(SecureModeCaption(2), u"Require"_s);
    // A mode outside the known range is shown like mode 0.
    EXPECT_EQ(SecureModeCaption(9), u"No"_s);
}

TEST_F(FtpDialogs, ConfirmingStoresEveryFieldAndNamesAnUnnamedServer)
{
    TFtpDialog dialog;
    TFtpParams par = DefaultValues();
    par.Quotes = false;
    par.TimeOffset = 3;
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_FALSE(d->pnTitle->isVisible());
        EXPECT_FALSE(d->btnShow->isVisible());
        EXPECT_TRUE(d->rbNone->isChecked());
        EXPECT_TRUE(d->cbTempName->isChecked() && d->cbVerify->isChecked()) << "the careful upload by default";
        d->cbTempName->setChecked(false);
        EXPECT_EQ(d->edtPort->value(), 21);
        d->cbServer->setEditText(u"ftp.example.org"_s);
        d->cbUser->setEditText(u"ann"_s);
        d->edtFtpPwd->setText(u"s€cret"_s);
        d->cbDir->setEditText(u"\\pub\\tools"_s);
        d->rbAvail->click();
        d->cbPassive->setChecked(false);
        d->cbUtf8->setChecked(true);
        d->cbUseHost->setChecked(true);
        d->cbFtpLog->setChecked(true);
        d->cbQuotes->setChecked(true);
        d->cbxCase->setCurrentIndex(2);
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par.Host, u"ftp.example.org"_s);
    EXPECT_EQ(par.Username, u"ann"_s);
    EXPECT_EQ(par.Password, platform::encodeSystem(u"s€cret"_s));
    EXPECT_EQ(par.Directory, u"/pub/tools"_s) << "backslashes become slashes";
    EXPECT_EQ(par.SecureMode, 1);
    EXPECT_FALSE(par.Passive);
    EXPECT_TRUE(par.ForceUtf8);
    EXPECT_TRUE(par.UseHost);
    EXPECT_TRUE(par.WriteLog);
    EXPECT_TRUE(par.Quotes);
    EXPECT_FALSE(par.UploadTempName);
    EXPECT_TRUE(par.VerifyUploads);
    EXPECT_EQ(par.CaseMode, TTextChange::tcUpper);
    EXPECT_EQ(par.TimeOffset, 3);
    EXPECT_EQ(par.Caption, u"ftps://ftp.example.org:21//pub/tools"_s)
        << "named after the record, with the secure mode just chosen";
    EXPECT_EQ(dialog.cbServer->itemText(0), u"ftp.example.org"_s);
    EXPECT_EQ(dialog.cbDir->itemText(0), u"/pub/tools"_s);
}

TEST_F(FtpDialogs, OkNeedsAHostAndAUserName)
{
    TFtpDialog dialog;
    TFtpParams par = DefaultValues();
    QString first;
    QString second;
    bool focusOnServer = false;
    bool focusOnUser = false;
    WhenModal<TFtpDialog>([&](TFtpDialog *d) {
        collectBox(first);
        d->OKBtn->click();
        focusOnServer = d->focusWidget() == d->cbServer || d->cbServer->isAncestorOf(d->focusWidget());
        d->cbServer->setEditText(u"host"_s);
        collectBox(second);
        d->OKBtn->click();
        focusOnUser = d->focusWidget() == d->cbUser || d->cbUser->isAncestorOf(d->focusWidget());
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        d->CancelBtn->click();
    });
    EXPECT_FALSE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(first, u"No host specified!"_s);
    EXPECT_EQ(second, u"No user name specified!"_s);
    EXPECT_TRUE(focusOnServer);
    EXPECT_TRUE(focusOnUser);
    EXPECT_EQ(par, DefaultValues()) << "Cancel changes nothing";
}

TEST_F(FtpDialogs, PortFieldKeepsAStoredPortAndRefusesTypingOneOutOfRange)
{
    TFtpDialog dialog;
    TFtpParams par = plainServer();
    par.Port = 2121;
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_EQ(d->edtPort->text(), u"2121"_s);
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par.Port, 2121) << "editing a server keeps its port";

    QString leaving;
    QString confirming;
    QString afterCancel;
    WhenModal<TFtpDialog>([&](TFtpDialog *d) {
        QApplication::setActiveWindow(d);
        d->edtPort->setFocus();
        d->edtPort->selectAll();
        QTest::keyClicks(d->edtPort, u"65536"_s);
        collectBox(leaving);
        QTest::keyClick(d->edtPort, Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !leaving.isEmpty(); }, 3000));
        EXPECT_EQ(d->focusWidget(), d->edtPort) << "the focus goes back to the port";

        // Confirming without leaving the field is refused the same way.
        collectBox(confirming);
        d->OKBtn->click();
        EXPECT_TRUE(d->isVisible());
        // Cancel takes the focus from the field without a complaint.
        QApplication::setActiveWindow(d);
        d->edtPort->setFocus();
        EXPECT_TRUE(d->edtPort->hasFocus());
        WhenModal<QMessageBox>(
            [&afterCancel](QMessageBox *box) {
                afterCancel = box->text();
                box->accept();
            },
            10, false);
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Execute(par, false, true, false));
    QTest::qWait(300);
    EXPECT_EQ(leaving, u"Range check error (1 .. 65535)"_s);
    EXPECT_EQ(confirming, u"Range check error (1 .. 65535)"_s);
    EXPECT_TRUE(afterCancel.isEmpty()) << afterCancel.toStdString();
    EXPECT_EQ(par.Port, 2121);
}

TEST_F(FtpDialogs, WithoutSecureChoiceTheModeIsZeroConfirmedOrNot)
{
    TFtpDialog dialog;
    for (const bool confirm : {false, true}) {
        TFtpParams par = plainServer();
        par.SecureMode = 2;
        WhenModal<TFtpDialog>([confirm](TFtpDialog *d) {
            EXPECT_TRUE(d->rbNone->isChecked());
            EXPECT_FALSE(d->gbSecure->isEnabled());
            EXPECT_FALSE(d->rbRequired->isEnabled());
            (confirm ? d->OKBtn : d->CancelBtn)->click();
        });
        EXPECT_EQ(dialog.Execute(par, false, false, true), confirm);
        EXPECT_EQ(par.SecureMode, 0) << (confirm ? "confirmed" : "cancelled");
    }
}

TEST_F(FtpDialogs, CancelledProxyDialogUnchecksUseProxyAndAConfirmedOneStoresTheMethod)
{
    TFtpDialog dialog;
    TFtpParams par = plainServer();
    bool uncheckedAfterCancel = false;
    QString proxyDisplay;
    WhenModal<TFtpDialog>([&](TFtpDialog *d) {
        EXPECT_FALSE(d->btProxy->isEnabled());
        WhenModal<TFtpProxyDialog>([](TFtpProxyDialog *p) { p->reject(); });
        d->cbProxy->click();
        uncheckedAfterCancel = !d->cbProxy->isChecked() && !d->btProxy->isEnabled();

        WhenModal<TFtpProxyDialog>([](TFtpProxyDialog *p) {
            EXPECT_TRUE(p->methods->button(0)->isChecked()) << "no mode yet: the first method";
            EXPECT_EQ(p->edtPort->text(), u"2121"_s);
            EXPECT_FALSE(p->cbShowPwd->isVisible());
            p->edProxy->setText(u"proxy.lan"_s);
            p->edtPort->setText(u"3128"_s);
            p->edUser->setText(u"fw"_s);
            p->edProxyPwd->setText(u"pw"_s);
            p->accept();
        });
        d->cbProxy->click();
        proxyDisplay = d->edProxy->text();
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_TRUE(uncheckedAfterCancel);
    EXPECT_EQ(proxyDisplay, u"proxy.lan:3128"_s);
    EXPECT_EQ(par.Proxy.Mode, TIdFtpProxyType::fpcmUserSite);
    EXPECT_EQ(par.Proxy.Server, u"proxy.lan"_s);
    EXPECT_EQ(par.Proxy.Port, 3128);
    EXPECT_EQ(par.Proxy.Username, u"fw"_s);
    EXPECT_EQ(par.Proxy.Password, QByteArray("pw"));

    // Unchecking the box drops the mode on OK but keeps the rest.
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_TRUE(d->cbProxy->isChecked());
        d->cbProxy->click();
        EXPECT_TRUE(d->edProxy->text().isEmpty());
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par.Proxy.Mode, TIdFtpProxyType::fpcmNone);
    EXPECT_EQ(par.Proxy.Server, u"proxy.lan"_s);
}

TEST_F(FtpDialogs, ProxyDialogRefusesPortsThatAreNoWholeNumberUpTo65535)
{
    TFtpProxyDialog dialog;
    TFtpProxyParams proxy;
    proxy.Mode = TIdFtpProxyType::fpcmTransparent;
    QStringList texts;
    WhenModal<TFtpProxyDialog>([&texts](TFtpProxyDialog *p) {
        EXPECT_TRUE(p->methods->button(4)->isChecked()) << "mode 5 is item 4";
        EXPECT_TRUE(p->cbShowPwd->isVisible());
        for (const QString &port : {u"65536"_s, u"-1"_s, u"abc"_s}) {
            p->edtPort->setText(port);
            QString text;
            collectBox(text);
            p->accept();
            texts << text;
            EXPECT_TRUE(p->isVisible());
        }
        p->edtPort->setText(u"65535"_s);
        p->methods->button(5)->click();
        p->accept();
    });
    ASSERT_TRUE(dialog.Execute(proxy, true));
    EXPECT_EQ(texts, (QStringList{u"Invalid port number (65536)"_s, u"Invalid port number (-1)"_s,
                                  u"Invalid port number (abc)"_s}));
    EXPECT_EQ(proxy.Port, 65535);
    EXPECT_EQ(proxy.Mode, TIdFtpProxyType::fpcmUserHostFireWallID);
}

TEST_F(FtpDialogs, HistoriesKeepFifteenLinesAndTravelThroughTheSettings)
{
    TIniFile ini;
    ini.writeString(u"FtpServer"_s, u"History0"_s, u"stored.example.org"_s);
    ini.writeString(u"Usernames"_s, u"History0"_s, u"bob"_s);
    ini.writeString(u"FtpDirs"_s, u"History0"_s, u"/www"_s);
    TFtpDialog dialog;
    dialog.loadSettings(ini);
    EXPECT_EQ(dialog.cbServer->itemText(0), u"stored.example.org"_s);
    EXPECT_EQ(dialog.cbUser->itemText(0), u"bob"_s);

    for (int i = 0; i < 16; ++i) {
        TFtpParams par = plainServer();
        par.Host = u"host%1"_s.arg(i);
        WhenModal<TFtpDialog>([](TFtpDialog *d) { d->OKBtn->click(); });
        ASSERT_TRUE(dialog.Execute(par, false, true, false));
    }
    EXPECT_EQ(dialog.cbServer->count(), TFtpDialog::kHistoryLines);
    EXPECT_EQ(dialog.cbServer->itemText(0), u"host15"_s);
    EXPECT_EQ(dialog.cbUser->count(), 2) << "the same user name is kept once";

    TIniFile saved;
    saved.writeString(u"FtpServer"_s, u"History40"_s, u"stale"_s);
    dialog.saveSettings(saved);
    EXPECT_EQ(saved.readString(u"FtpServer"_s, u"History0"_s), u"host15"_s);
    EXPECT_FALSE(saved.valueExists(u"FtpServer"_s, u"History40"_s)) << "the section is rewritten";
    EXPECT_EQ(saved.readString(u"Usernames"_s, u"History0"_s), u"ann"_s);
    EXPECT_EQ(saved.readString(u"FtpDirs"_s, u"History1"_s), u"/www"_s);
}

TEST_F(FtpDialogs, TargetDialogSelectsTheServerByIdAndNeedsOne)
{
    const QList<TFtpServerItem> servers{{u"ftp://a:21/"_s, 3}, {u"ftp://b:21/x"_s, 7}, {u"ftp://c:21/"_s, 7}};
    TSelectFtpDialog dialog;

    qint32 id = 42;
    QString sub = u"docs"_s;
    WhenModal<TSelectFtpDialog>([](TSelectFtpDialog *d) {
        EXPECT_EQ(d->cbFtpServer->currentIndex(), -1) << "no server has ID 42";
        EXPECT_FALSE(d->OKBtn->isEnabled());
        d->cbFtpServer->setCurrentIndex(0);
        EXPECT_TRUE(d->OKBtn->isEnabled());
        d->edSubDir->setText(u" new/sub "_s);
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(servers, id, sub));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(sub, u" new/sub "_s) << "as typed";

    id = 7;
    WhenModal<TSelectFtpDialog>([](TSelectFtpDialog *d) {
        EXPECT_EQ(d->cbFtpServer->currentIndex(), 1) << "the first entry with the ID";
        EXPECT_EQ(d->edSubDir->text(), u" new/sub "_s);
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute(servers, id, sub));
    EXPECT_EQ(id, 7);
}

TEST_F(FtpDialogs, PasswordDialogAsksMaskedAndReturnsTheSystemCodePage)
{
    TPasswordDialog dialog;
    QByteArray pwd = "stored";
    WhenModal<TPasswordDialog>([](TPasswordDialog *d) {
        EXPECT_EQ(d->windowTitle(), u"FTP server"_s);
        EXPECT_EQ(d->lblPrompt->text(), u"Password for\nann@ftp.example.org:"_s);
        EXPECT_TRUE(d->edtPwd->text().isEmpty()) << "the field starts empty";
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(d->btnSkip->isVisible());
        EXPECT_FALSE(d->gbEncrypt->isVisible());
        d->edtPwd->setText(u"Grüße"_s);
        QTest::keyClick(d->edtPwd, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.Execute(u"FTP server"_s, u"Password for\r\nann@ftp.example.org:"_s, pwd),
              TPasswordResult::Ok);
    EXPECT_EQ(pwd, platform::encodeSystem(u"Grüße"_s));
    EXPECT_TRUE(dialog.edtPwd->text().isEmpty()) << "the password does not stay in the dialog";

    WhenModal<TPasswordDialog>([](TPasswordDialog *d) {
        QTest::keyClicks(d->edtPwd, u"x"_s);
        d->reject();
    });
    EXPECT_EQ(dialog.Execute(u"t"_s, u"p"_s, pwd), TPasswordResult::Cancel);
    EXPECT_EQ(pwd, platform::encodeSystem(u"Grüße"_s));
}

TEST_F(FtpDialogs, PasswordDialogFullFormSkipsPastesAndMapsTheDepthBothWays)
{
    TPasswordDialog dialog;
    QString pwd;
    int enc = 2;
    WhenModal<TPasswordDialog>([](TPasswordDialog *d) {
        EXPECT_TRUE(d->btnSkip->isVisible());
        d->btnSkip->click();
    });
    EXPECT_EQ(dialog.Execute(NoPosition, u"Key"_s, u"Pass phrase:"_s, true, false, pwd, enc),
              TPasswordResult::Skip);

    for (const int mode : {0, 1, 2}) {
        int depth = mode;
        QApplication::clipboard()->setText(u"from clipboard"_s);
        WhenModal<TPasswordDialog>([](TPasswordDialog *d) {
            EXPECT_TRUE(d->gbEncrypt->isVisible());
            d->edtPwd->setText(u"typed"_s);
            d->bbPaste->click();
            d->accept();
        });
        ASSERT_EQ(dialog.Execute(NoPosition, u"Key"_s, u"p"_s, false, true, pwd, depth), TPasswordResult::Ok);
        EXPECT_EQ(pwd, u"from clipboard"_s) << "pasting replaces the field";
        EXPECT_EQ(depth, mode) << "the depth comes back as it went in";
    }
}

TEST_F(FtpDialogs, SftpFieldsTravelBothWays)
{
    TFtpDialog dialog;
    const TFtpParams original = sftpServer();
    TFtpParams par = original;
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_EQ(d->cbxProtocol->currentIndex(), 1);
        EXPECT_EQ(d->edtPort->value(), 22);
        EXPECT_TRUE(d->rbSshKey->isChecked());
        EXPECT_EQ(d->edKeyFile->text(), u"/home/ann/.ssh/id_ed25519"_s);
        EXPECT_EQ(d->edKeyPwd->text(), u"grüne Tür"_s);
        EXPECT_EQ(d->edKeyPwd->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d->edHostKey->isReadOnly());
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par, original) << "an unchanged SFTP server comes back as it went in";

    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        d->rbSshAgent->click();
        d->edKeyPwd->clear();
        d->edName->clear();
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par.SshAuth, TSshAuth::Agent);
    EXPECT_TRUE(par.KeyPassphrase.isEmpty()) << "empty: asked when needed";
    EXPECT_EQ(par.Caption, u"sftp://ftp.example.org:22/pub"_s);

    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        d->cbxProtocol->setCurrentIndex(0);
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(par.Protocol, TServerProtocol::Ftp);
    EXPECT_EQ(par.Port, 21);
}

// Which fields can be edited for each protocol and SSH log-in.
TEST_F(FtpDialogs, OnlyTheFieldsOfTheProtocolAndLogInAreEnabled)
{
    struct Row {
        TServerProtocol protocol;
        TSshAuth auth;
        bool password, keyFile, ssh, ftpOnly;
    };
    const Row rows[] = {
        {TServerProtocol::Ftp, TSshAuth::Password, true, false, false, true},
        {TServerProtocol::Ftp, TSshAuth::KeyFile, true, false, false, true},
        {TServerProtocol::Sftp, TSshAuth::Password, true, false, true, false},
        {TServerProtocol::Sftp, TSshAuth::KeyFile, false, true, true, false},
        {TServerProtocol::Sftp, TSshAuth::Agent, false, false, true, false},
    };
    TFtpDialog dialog;
    TFtpParams par = sftpServer();
    par.Proxy.Mode = TIdFtpProxyType::fpcmSite; // the proxy fields would be on for FTP
    WhenModal<TFtpDialog>([&rows](TFtpDialog *d) {
        for (const Row &row : rows) {
            d->cbxProtocol->setCurrentIndex(qint32(row.protocol));
            (row.auth == TSshAuth::KeyFile ? d->rbSshKey : row.auth == TSshAuth::Agent ? d->rbSshAgent
                                                                                      : d->rbSshPassword)
                ->click();
            const std::string why = "protocol " + std::to_string(int(row.protocol)) + ", log-in " +
                                    std::to_string(int(row.auth));
            EXPECT_EQ(d->edtFtpPwd->isEnabled(), row.password) << why;
            EXPECT_EQ(d->btnShow->isEnabled(), row.password) << why;
            for (QWidget *w : {static_cast<QWidget *>(d->edKeyFile), static_cast<QWidget *>(d->btKeyFile),
                               static_cast<QWidget *>(d->edKeyPwd)})
                EXPECT_EQ(w->isEnabled(), row.keyFile) << why << " " << w->metaObject()->className();
            for (QWidget *w : {static_cast<QWidget *>(d->rbSshPassword), static_cast<QWidget *>(d->rbSshKey),
                               static_cast<QWidget *>(d->rbSshAgent), static_cast<QWidget *>(d->edHostKey),
                               static_cast<QWidget *>(d->btForget)})
                EXPECT_EQ(w->isEnabled(), row.ssh) << why << " " << w->metaObject()->className();
            for (QWidget *w : {static_cast<QWidget *>(d->gbSecure), static_cast<QWidget *>(d->cbPassive),
                               static_cast<QWidget *>(d->cbUtf8), static_cast<QWidget *>(d->cbUseHost),
                               static_cast<QWidget *>(d->cbQuotes), static_cast<QWidget *>(d->cbProxy),
                               static_cast<QWidget *>(d->edProxy), static_cast<QWidget *>(d->btProxy)})
                EXPECT_EQ(w->isEnabled(), row.ftpOnly) << why << " " << w->metaObject()->className();
            for (QWidget *w : {static_cast<QWidget *>(d->cbTempName), static_cast<QWidget *>(d->cbVerify),
                               static_cast<QWidget *>(d->cbxCase), static_cast<QWidget *>(d->cbFtpLog)})
                EXPECT_TRUE(w->isEnabled()) << why << " " << w->metaObject()->className();
        }
        d->CancelBtn->click();
    });
    EXPECT_FALSE(dialog.Execute(par, false, true, false));

    // Without the secure choice the group stays off for FTP as well.
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        d->cbxProtocol->setCurrentIndex(0);
        EXPECT_FALSE(d->gbSecure->isEnabled());
        d->CancelBtn->click();
    });
    EXPECT_FALSE(dialog.Execute(par, false, false, false));
}

TEST_F(FtpDialogs, ForgetClearsTheTrustedHostKey)
{
    TFtpDialog dialog;
    TFtpParams par = sftpServer();
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_EQ(d->edHostKey->text(), u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s);
        ASSERT_TRUE(d->btForget->isEnabled());
        d->btForget->click();
        EXPECT_TRUE(d->edHostKey->text().isEmpty());
        EXPECT_FALSE(d->btForget->isEnabled()) << "nothing left to forget";
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_TRUE(par.HostKey.isEmpty());

    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_FALSE(d->btForget->isEnabled()) << "a server without a trusted key";
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
}

TEST_F(FtpDialogs, ThePortFollowsTheProtocolOnlyFromTheOtherDefault)
{
    const struct {
        TServerProtocol from;
        qint32 port;
        qint32 after;
    } rows[] = {
        {TServerProtocol::Ftp, 21, 22},
        {TServerProtocol::Sftp, 22, 21},
        {TServerProtocol::Ftp, 2121, 2121},
        {TServerProtocol::Sftp, 2222, 2222},
        {TServerProtocol::Ftp, 22, 22},
    };
    TFtpDialog dialog;
    for (const auto &row : rows) {
        TFtpParams par = plainServer();
        par.Protocol = row.from;
        par.Port = row.port;
        qint32 shown = 0;
        WhenModal<TFtpDialog>([&shown, &row](TFtpDialog *d) {
            EXPECT_EQ(d->edtPort->value(), row.port) << "a stored port is shown as it is";
            d->cbxProtocol->setCurrentIndex(row.from == TServerProtocol::Ftp ? 1 : 0);
            shown = qint32(d->edtPort->value());
            d->OKBtn->click();
        });
        ASSERT_TRUE(dialog.Execute(par, false, true, false));
        EXPECT_EQ(shown, row.after) << row.port;
        EXPECT_EQ(par.Port, row.after) << row.port;
    }
}

TEST_F(FtpDialogs, TheKeyFileIsChosenFromTheSshFolderAndNeededForKeyLogIn)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.path() + u"/.ssh"_s));
    const QString key = home.path() + u"/.ssh/id_test"_s;
    QFile file(key);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));

    TFtpDialog dialog;
    TFtpParams par = sftpServer();
    par.KeyFile.clear();
    QString startFolder;
    QString missing;
    WhenModal<TFtpDialog>([&](TFtpDialog *d) {
        collectBox(missing);
        d->OKBtn->click();
        EXPECT_TRUE(d->isVisible()) << "key log-in without a key file";
        // The file dialog takes a file only once the thread that lists its
        // folder has seen it, which the offscreen platform may not wait
        // for: the test reads where it starts and types the key itself.
        WhenModal<QFileDialog>([&](QFileDialog *f) {
            startFolder = f->directory().absolutePath();
            static_cast<QDialog *>(f)->reject();
        });
        d->btKeyFile->click();
        d->edKeyFile->setText(key);
        d->OKBtn->click();
    });
    const bool accepted = dialog.Execute(par, false, true, false);
    qputenv("HOME", oldHome);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(missing, u"No key file specified!"_s);
    EXPECT_EQ(startFolder, home.path() + u"/.ssh"_s);
    EXPECT_EQ(par.KeyFile, key);
}

// Without a secret service, OK with the keyring option asks whether the
// password may be kept in the task as before: Yes does that, No keeps the
// dialog open.
TEST_F(FtpDialogs, WithoutAKeyringOkOffersToKeepThePasswordInTheTask)
{
    test::EnvironmentVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/relayon-test-bus");
    for (const bool keepInTask : {false, true}) {
        SCOPED_TRACE(keepInTask);
        TFtpDialog dialog;
        TFtpParams par = plainServer();
        QString question;
        bool stayedOpen = false;
        WhenModal<TFtpDialog>([&](TFtpDialog *d) {
            d->edtFtpPwd->setText(u"s3cret"_s);
            d->cbKeyring->setChecked(true);
            WhenModal<QMessageBox>([&](QMessageBox *box) {
                question = box->text();
                box->button(keepInTask ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            d->OKBtn->click();
            stayedOpen = d->isVisible();
            if (stayedOpen)
                d->CancelBtn->click();
        });
        EXPECT_EQ(dialog.Execute(par, false, true, false), keepInTask);
        EXPECT_TRUE(question.startsWith(u"The system keyring could not be reached: "_s)) << question.toStdString();
        EXPECT_TRUE(question.endsWith(u"Keep the password enciphered in the task file instead?"_s));
        EXPECT_EQ(stayedOpen, !keepInTask);
        if (keepInTask) {
            EXPECT_FALSE(par.Keyring);
            EXPECT_EQ(par.Password, QByteArray("s3cret"));
        }
    }
}

// OK stores the typed password in the keyring; the next time the dialog
// shows it from there, though the task holds none.
TEST_F(FtpDialogs, TheKeyringOptionKeepsThePasswordInTheKeyring)
{
    RELAYON_IN_PRIVATE_KEYRING(FtpDialogs, TheKeyringOptionKeepsThePasswordInTheKeyring);
    TFtpDialog dialog;
    TFtpParams par = plainServer();
    WhenModal<TFtpDialog>([](TFtpDialog *d) {
        d->edtFtpPwd->setText(u"gr\u00FCn-42"_s);
        d->cbKeyring->setChecked(true);
        d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute(par, false, true, false));
    EXPECT_TRUE(par.Keyring);
    const TSecretResult stored = TSecretStore(kKeyringService).read(KeyringEntry(par));
    ASSERT_TRUE(stored.ok()) << stored.error.toStdString();
    EXPECT_EQ(stored.secret, platform::encodeSystem(u"gr\u00FCn-42"_s));

    par.Password.clear(); // as loaded from the task file
    QString shown;
    WhenModal<TFtpDialog>([&](TFtpDialog *d) {
        shown = d->edtFtpPwd->text();
        d->CancelBtn->click();
    });
    EXPECT_FALSE(dialog.Execute(par, false, true, false));
    EXPECT_EQ(shown, u"gr\u00FCn-42"_s);
}
