#pragma once

#include "tasks/FtpSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace relayon {

class TIniFile;
class TRangeEdit;

// FtpServerUrl, the display form of a server, comes with the task model
// (tasks/FtpSettings.h): the run engine names servers with it as well.

// The caption of the secure-mode choice: 1 "If available", 2 "Require",
// 3 "Always", anything else "No".
QString SecureModeCaption(qint32 secureMode);

// The parameters of a new server. Fields the settings dialog does not
// show keep the values of `par`.
TFtpParams DefaultValues(TFtpParams par = {});

// A new server entry of a task: `ID` = `newId`, the default parameters.
TFtpSettings NewFtpSettings(qint32 newId);

// Edits the parameters of one FTP server and keeps history lists of server
// names, user names and remote folders.
class TFtpDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHistoryLines = 15;
    static constexpr int kStoredHistory = 50;

    explicit TFtpDialog(QWidget *parent = nullptr);
    ~TFtpDialog() override;

    // True when confirmed with OK; then `AFtpPar` holds the edited values.
    // Without `ShowSecure` the secure mode is set to 0 first, whatever the
    // outcome.
    bool Execute(TFtpParams &AFtpPar, bool ShowPwd, bool ShowSecure, bool ShowTitle);

    // The history lists in the sections "FtpServer", "Usernames" and
    // "FtpDirs". Loading leaves a list alone whose section is missing;
    // saving replaces the three sections.
    void loadSettings(const TIniFile &ini);
    void saveSettings(TIniFile &ini) const;

    QWidget *pnTitle = nullptr;
    QLineEdit *edName = nullptr;
    QComboBox *cbxProtocol = nullptr; // by TServerProtocol ordinal
    QComboBox *cbServer = nullptr;
    TRangeEdit *edtPort = nullptr;
    QComboBox *cbDir = nullptr;
    QComboBox *cbUser = nullptr;
    QLineEdit *edtFtpPwd = nullptr;
    QToolButton *btnShow = nullptr;
    QCheckBox *cbKeyring = nullptr;
    QGroupBox *gbSecure = nullptr;
    QRadioButton *rbNone = nullptr;
    QRadioButton *rbAvail = nullptr;
    QRadioButton *rbRequired = nullptr;
    QRadioButton *rbAlways = nullptr;
    QGroupBox *gbOptions = nullptr;
    QCheckBox *cbPassive = nullptr;
    QCheckBox *cbUtf8 = nullptr;
    QCheckBox *cbUseHost = nullptr;
    QCheckBox *cbTempName = nullptr;
    QCheckBox *cbVerify = nullptr;
    QCheckBox *cbProxy = nullptr;
    QLineEdit *edProxy = nullptr;
    QPushButton *btProxy = nullptr;
    QComboBox *cbxCase = nullptr;
    QCheckBox *cbQuotes = nullptr;
    QCheckBox *cbFtpLog = nullptr;
    // SFTP only.
    QGroupBox *gbSsh = nullptr;
    QRadioButton *rbSshPassword = nullptr;
    QRadioButton *rbSshKey = nullptr;
    QRadioButton *rbSshAgent = nullptr;
    QLineEdit *edKeyFile = nullptr;
    QToolButton *btKeyFile = nullptr;
    QLineEdit *edKeyPwd = nullptr;
    QLineEdit *edHostKey = nullptr; // read-only
    QPushButton *btForget = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    void accept() override;

private:
    QWidget *buildTitlePanel();
    QWidget *buildSettingsPanel();
    QGroupBox *buildSecureGroup();
    QGroupBox *buildOptionsGroup();
    QGroupBox *buildSshGroup();
    QWidget *buildProtocolRow();
    TServerProtocol protocol() const;
    void changeProtocol(TServerProtocol from, TServerProtocol to);
    void checkSshAuthButton(TSshAuth auth);
    void enableForProtocol();
    void chooseKeyFile();
    void showHostKey(const QString &fingerprint);
    void fill(const TFtpParams &par);
    void store(TFtpParams &par);
    void checkSecureButton(qint32 mode);
    void showProxy();
    void editProxy();
    TFtpParams login() const;
    void showKeyringPassword(const TFtpParams &par);
    bool keepPasswordInKeyring();

    bool sp = false;             // ShowPwd of the current Execute
    bool FShowSecure = true;     // ShowSecure of the current Execute
    TServerProtocol FProtocol = TServerProtocol::Ftp; // the choice shown
    TSshAuth FSshAuth = TSshAuth::Password;
    qint32 FSecureMode = 0;
    TFtpProxyParams FProxyPar;   // working copy
};

} // namespace relayon
