#include "ui/FtpDialog.h"

#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/SecretStore.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "tasks/ServerSchema.h"
#include "tasks/ServerSecrets.h"
#include "ui/FtpProxyDialog.h"
#include "ui/HistoryList.h"
#include "ui/MessageDialogs.h"
#include "ui/NumberEdit.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Section names in the settings file, shared by loadSettings and saveSettings; a changed name
// would no longer find the histories already stored.
const QString kServerSection = u"FtpServer"_s;
const QString kUserSection = u"Usernames"_s;
const QString kDirSection = u"FtpDirs"_s;

// An open eye, drawn in the palette's text colour: the theme may have none.
QIcon eyeIcon(const QWidget *widget)
{
    const QIcon themed = QIcon::fromTheme(u"view-visible"_s);
    if (!themed.isNull())
        return themed;
    const qreal dpr = widget->devicePixelRatioF();
    // The pixmap has physical pixels, while the painter works in logical ones: at a ratio of 2 it
    // measures 32 x 32 and the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(16, 16) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = widget->palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 1.4));
    QPainterPath lid;
    lid.moveTo(1.5, 8);
    lid.quadTo(8, 1, 14.5, 8);
    lid.quadTo(8, 15, 1.5, 8);
    p.drawPath(lid);
    p.setBrush(ink);
    p.drawEllipse(QPointF(8, 8), 2.4, 2.4);
    return QIcon(pixmap);
}

QComboBox *historyCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    // Pressing Enter in the field adds nothing to the list; entries arrive through LoadHistory and
    // AddToHistory.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(TFtpDialog::kHistoryLines);
    // The width comes from the minimum length of 12 characters, so a long stored address cannot
    // stretch the dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}

QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

qint32 defaultPort(TServerProtocol protocol)
{
    return ServerKeyDefault(ServerKeyOf(TServerField::Port), 0, protocol);
}

} // namespace

// The numbers are those the radio buttons of buildSecureGroup store in FSecureMode, so both have
// to change together. A value outside 1 to 3 reads as "No", as it does in checkSecureButton.
QString SecureModeCaption(qint32 secureMode)
{
    switch (secureMode) {
    case 1:
        return txd("If available");
    case 2:
        return txd("Require");
    case 3:
        return txd("Always");
    default:
        break;
    }
    return txd("No");
}

// Works on a copy and returns it. Fields not assigned here keep the values passed in, among them
// Caption, Keyring, UploadTempName and VerifyUploads, so a new field needs a line of its own if it
// is to be reset.
TFtpParams DefaultValues(TFtpParams par)
{
    par.Host.clear();
    par.Username.clear();
    par.Password.clear();
    par.Directory.clear();
    par.Port = kFtpPort;
    par.SecureMode = 0;
    par.ConnTimeout = 20000;
    par.ConnAttempts = 1;
    par.Passive = true;
    par.UseHost = false;
    par.WriteLog = false;
    par.ForceUtf8 = false;
    par.Quotes = false;
    par.CaseMode = TTextChange::tcNone;
    par.InvalidChars.clear();
    par.Proxy.Server.clear();
    par.Proxy.Username.clear();
    par.Proxy.Password.clear();
    par.Proxy.Port = 2121;
    par.Proxy.Mode = TIdFtpProxyType::fpcmNone;
    par.Protocol = TServerProtocol::Ftp;
    par.SshAuth = TSshAuth::Password;
    par.KeyFile.clear();
    par.KeyPassphrase.clear();
    par.HostKey.clear();
    return par;
}

TFtpSettings NewFtpSettings(qint32 newId)
{
    TFtpSettings settings;
    settings.ID = newId;
    settings.FtpPar = DefaultValues(settings.FtpPar);
    settings.ConnectionError = false;
    return settings;
}

TFtpDialog::TFtpDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Server"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    pnTitle = buildTitlePanel();
    QWidget *protocolRow = buildProtocolRow();
    QWidget *settings = buildSettingsPanel();

    auto *buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(txd("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = buttons->addButton(txd("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFtpDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The page scrolls on a screen too small for it; name, protocol and
    // the buttons stay in view.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pnTitle);
    layout->addWidget(protocolRow);
    layout->addWidget(ScrollingPage(settings, this), 1);
    layout->addWidget(buttons);
    KeepOnScreen(this);
}

TFtpDialog::~TFtpDialog() = default;

QWidget *TFtpDialog::buildTitlePanel()
{
    auto *panel = new QWidget(this);
    edName = new QLineEdit(panel);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buddyLabel(txd("&Name:"), edName, panel));
    row->addWidget(edName, 1);
    return panel;
}

QWidget *TFtpDialog::buildProtocolRow()
{
    auto *panel = new QWidget(this);
    cbxProtocol = new QComboBox(panel);
    // In the order of TServerProtocol.
    cbxProtocol->addItems({txd("FTP"), txd("SFTP (SSH)")});
    connect(cbxProtocol, &QComboBox::currentIndexChanged, this,
            [this] { changeProtocol(FProtocol, protocol()); });
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buddyLabel(txd("Pr&otocol:"), cbxProtocol, panel));
    row->addWidget(cbxProtocol);
    row->addStretch();
    return panel;
}

QWidget *TFtpDialog::buildSettingsPanel()
{
    auto *panel = new QWidget(this);
    cbServer = historyCombo(panel);
    edtPort = new TRangeEdit(panel);
    // Every TCP port: a range that stops at 1024 would silently turn a
    // stored 2121 into 1024 whenever the server is edited.
    edtPort->setRange(1, 65535);
    edtPort->setValue(21);
    edtPort->setFixedWidth(edtPort->fontMetrics().horizontalAdvance(u"000000"_s) + 16);
    cbDir = historyCombo(panel);
    cbUser = historyCombo(panel);
    edtFtpPwd = new QLineEdit(panel);
    edtFtpPwd->setEchoMode(QLineEdit::Password);
    btnShow = new QToolButton(panel);
    btnShow->setCheckable(true);
    btnShow->setIcon(eyeIcon(btnShow));
    btnShow->setToolTip(txd("Show password"));
    connect(btnShow, &QToolButton::toggled, this, [this](bool down) {
        edtFtpPwd->setEchoMode(down ? QLineEdit::Normal : QLineEdit::Password);
    });

    auto *password = new QHBoxLayout;
    password->setSpacing(2);
    password->addWidget(edtFtpPwd, 1);
    password->addWidget(btnShow);
    cbKeyring = new QCheckBox(txd("&Keep the password in the system keyring"), panel);
    cbKeyring->setToolTip(txd("The task file then holds no password for this server"));

    cbProxy = new QCheckBox(txd("Use pro&xy server"), panel);
    edProxy = new QLineEdit(panel);
    edProxy->setReadOnly(true);
    btProxy = new QPushButton(txd("Prox&y server settings"), panel);
    btProxy->setAutoDefault(false);
    connect(cbProxy, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked && isVisible())
            editProxy();
        else
            showProxy();
    });
    connect(btProxy, &QPushButton::clicked, this, &TFtpDialog::editProxy);

    cbxCase = new QComboBox(panel);
    cbxCase->addItems({txd("do not change"), txd("change to lower case"), txd("change to UPPER CASE")});
    cbQuotes = new QCheckBox(txd("Allow filenames to be enclosed in &quotes"), panel);
    cbFtpLog = new QCheckBox(txd("Writ&e communication log to file"), panel);
    cbFtpLog->setToolTip(txd("This option is only for debugging purposes"));

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    grid->addWidget(buddyLabel(txd("&Server name:"), cbServer, panel), 0, 0, 1, 3);
    grid->addWidget(buddyLabel(txd("&Port:"), edtPort, panel), 0, 3);
    grid->addWidget(cbServer, 1, 0, 1, 3);
    grid->addWidget(edtPort, 1, 3);
    grid->addWidget(buddyLabel(txd("Remote &directory:"), cbDir, panel), 2, 0, 1, 4);
    grid->addWidget(cbDir, 3, 0, 1, 4);
    grid->addWidget(buddyLabel(txd("&User name:"), cbUser, panel), 4, 0, 1, 2);
    grid->addWidget(buddyLabel(txd("Pass&word:"), edtFtpPwd, panel), 4, 2, 1, 2);
    grid->addWidget(cbUser, 5, 0, 1, 2);
    grid->addLayout(password, 5, 2, 1, 2);
    grid->addItem(new QSpacerItem(0, 6), 6, 0);
    grid->addWidget(cbKeyring, 6, 2, 1, 2);
    grid->addWidget(buildSecureGroup(), 7, 0, 1, 4);
    grid->addWidget(buildSshGroup(), 8, 0, 1, 4);
    grid->addWidget(buildOptionsGroup(), 9, 0, 1, 4);

    auto *proxy = new QHBoxLayout;
    proxy->addWidget(cbProxy);
    proxy->addWidget(edProxy, 1);
    proxy->addWidget(btProxy);
    grid->addLayout(proxy, 10, 0, 1, 4);

    auto *names = new QHBoxLayout;
    names->addWidget(buddyLabel(txd("F&ilenames:"), cbxCase, panel));
    names->addWidget(cbxCase);
    names->addStretch();
    grid->addLayout(names, 11, 0, 1, 4);
    grid->addWidget(cbQuotes, 12, 0, 1, 4);
    grid->addWidget(cbFtpLog, 13, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // Room for a full proxy address beside its check box and button.
    panel->setMinimumWidth(ScaledPixels(480, this));
    return panel;
}

QGroupBox *TFtpDialog::buildSecureGroup()
{
    gbSecure = new QGroupBox(txd("Use secure data &connection"), this);
    rbNone = new QRadioButton(txd("No"), gbSecure);
    rbAvail = new QRadioButton(txd("If available"), gbSecure);
    rbRequired = new QRadioButton(txd("Require"), gbSecure);
    rbAlways = new QRadioButton(txd("Always"), gbSecure);
    auto *row = new QHBoxLayout(gbSecure);
    QRadioButton *const modes[] = {rbNone, rbAvail, rbRequired, rbAlways};
    for (qint32 mode = 0; mode < 4; ++mode) {
        QRadioButton *button = modes[mode];
        row->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this, mode] { FSecureMode = mode; });
    }
    row->addStretch();
    return gbSecure;
}

QGroupBox *TFtpDialog::buildOptionsGroup()
{
    gbOptions = new QGroupBox(txd("Options"), this);
    cbPassive = new QCheckBox(txd("Use passive &mode"), gbOptions);
    cbUtf8 = new QCheckBox(txd("Force UTF-&8 encoding"), gbOptions);
    cbUseHost = new QCheckBox(txd("Use &HOST command"), gbOptions);
    cbTempName = new QCheckBox(txd("Upload unde&r a temporary name"), gbOptions);
    cbVerify = new QCheckBox(txd("&Verify uploads"), gbOptions);
    auto *grid = new QGridLayout(gbOptions);
    grid->addWidget(cbPassive, 0, 0);
    grid->addWidget(cbUtf8, 0, 1);
    grid->addWidget(cbUseHost, 1, 0);
    grid->addWidget(cbTempName, 1, 1);
    grid->addWidget(cbVerify, 2, 0);
    grid->setColumnStretch(1, 1);
    return gbOptions;
}

QGroupBox *TFtpDialog::buildSshGroup()
{
    gbSsh = new QGroupBox(txd("SSH &log-in"), this);
    rbSshPassword = new QRadioButton(txd("Password"), gbSsh);
    rbSshKey = new QRadioButton(txd("Private key file"), gbSsh);
    rbSshAgent = new QRadioButton(txd("SSH agent"), gbSsh);
    edKeyFile = new QLineEdit(gbSsh);
    btKeyFile = new QToolButton(gbSsh);
    btKeyFile->setText(u"..."_s);
    btKeyFile->setToolTip(txd("Choose the private key file"));
    connect(btKeyFile, &QToolButton::clicked, this, &TFtpDialog::chooseKeyFile);
    edKeyPwd = new QLineEdit(gbSsh);
    edKeyPwd->setEchoMode(QLineEdit::Password);
    edKeyPwd->setPlaceholderText(txd("asked when needed"));
    edHostKey = new QLineEdit(gbSsh);
    edHostKey->setReadOnly(true);
    edHostKey->setPlaceholderText(txd("only the known hosts of SSH"));
    btForget = new QPushButton(txd("For&get"), gbSsh);
    btForget->setAutoDefault(false);
    connect(btForget, &QPushButton::clicked, this, [this] {
        showHostKey(QString());
        enableForProtocol();
    });

    auto *methods = new QHBoxLayout;
    QRadioButton *const buttons[] = {rbSshPassword, rbSshKey, rbSshAgent};
    for (qint32 auth = 0; auth < 3; ++auth) {
        methods->addWidget(buttons[auth]);
        connect(buttons[auth], &QRadioButton::clicked, this, [this, auth] {
            FSshAuth = TSshAuth(auth);
            enableForProtocol();
        });
    }
    methods->addStretch();
    auto *grid = new QGridLayout(gbSsh);
    grid->addLayout(methods, 0, 0, 1, 3);
    grid->addWidget(buddyLabel(txd("Key &file:"), edKeyFile, gbSsh), 1, 0);
    grid->addWidget(edKeyFile, 1, 1);
    grid->addWidget(btKeyFile, 1, 2);
    grid->addWidget(buddyLabel(txd("Key p&assphrase:"), edKeyPwd, gbSsh), 2, 0);
    grid->addWidget(edKeyPwd, 2, 1, 1, 2);
    grid->addWidget(buddyLabel(txd("&Trusted host key:"), edHostKey, gbSsh), 3, 0);
    grid->addWidget(edHostKey, 3, 1);
    grid->addWidget(btForget, 3, 2);
    grid->setColumnStretch(1, 1);
    return gbSsh;
}

TServerProtocol TFtpDialog::protocol() const
{
    // A combo box without a selection reports -1, which counts as the first protocol here.
    return TServerProtocol(std::max(cbxProtocol->currentIndex(), 0));
}

// A port that held the other protocol's default follows the protocol; a
// port of its own stays.
void TFtpDialog::changeProtocol(TServerProtocol from, TServerProtocol to)
{
    // Both protocols come in by value: the caller passes FProtocol itself as the old one, and a
    // reference would be overwritten by this line before the comparison. It is set first because
    // enableForProtocol reads it.
    FProtocol = to;
    if (from != to && edtPort->value() == defaultPort(from))
        edtPort->setValue(defaultPort(to));
    enableForProtocol();
}

void TFtpDialog::checkSshAuthButton(TSshAuth auth)
{
    QRadioButton *button = auth == TSshAuth::KeyFile ? rbSshKey : auth == TSshAuth::Agent ? rbSshAgent : rbSshPassword;
    button->setChecked(true);
}

// Only the fields the chosen protocol and log-in use can be edited; the
// server settings table says which protocol has which.
void TFtpDialog::enableForProtocol()
{
    const auto has = [this](TServerField field) { return FieldUsedBy(field, FProtocol); };
    const std::pair<QWidget *, TServerField> fields[] = {
        {cbPassive, TServerField::Passive}, {cbUtf8, TServerField::ForceUtf8},
        {cbUseHost, TServerField::UseHost}, {cbQuotes, TServerField::Quotes},
        {cbProxy, TServerField::ProxyMode},
    };
    for (const auto &[widget, field] : fields)
        widget->setEnabled(has(field));
    gbSecure->setEnabled(FShowSecure && has(TServerField::SecureMode));
    showProxy();

    const bool ssh = has(TServerField::SshAuth);
    const bool byPassword = has(TServerField::Password) && (!ssh || FSshAuth == TSshAuth::Password);
    const bool byKey = has(TServerField::KeyFile) && FSshAuth == TSshAuth::KeyFile;
    edtFtpPwd->setEnabled(byPassword);
    btnShow->setEnabled(byPassword);
    cbKeyring->setEnabled(byPassword);
    gbSsh->setEnabled(ssh);
    for (QWidget *keyOnly : std::initializer_list<QWidget *>{edKeyFile, btKeyFile, edKeyPwd})
        keyOnly->setEnabled(byKey);
    btForget->setEnabled(has(TServerField::HostKey) && !edHostKey->text().isEmpty());
}

// The field is narrower than a fingerprint: it shows the start with the
// hash's name, the tool tip the whole.
void TFtpDialog::showHostKey(const QString &fingerprint)
{
    edHostKey->setText(fingerprint);
    edHostKey->setCursorPosition(0);
    edHostKey->setToolTip(fingerprint);
}

void TFtpDialog::chooseKeyFile()
{
    const QString current = edKeyFile->text();
    QFileDialog dialog(this, txd("Private key file"));
    dialog.setObjectName(u"KeyFileDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Keys usually lie in ".ssh", whose leading dot makes it hidden on Unix systems.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    // Starts beside the key already chosen, or in the user's ".ssh" folder when the field is
    // empty.
    dialog.setDirectory(current.isEmpty() ? QDir::homePath() + u"/.ssh"_s : QFileInfo(current).absolutePath());
    if (!current.isEmpty())
        dialog.selectFile(QFileInfo(current).fileName());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edKeyFile->setText(dialog.selectedFiles().first());
}

void TFtpDialog::checkSecureButton(qint32 mode)
{
    // Any mode other than 1, 2 or 3 checks "No".
    QRadioButton *button = mode == 1 ? rbAvail : mode == 2 ? rbRequired : mode == 3 ? rbAlways : rbNone;
    button->setChecked(true);
}

void TFtpDialog::showProxy()
{
    const bool on = cbProxy->isChecked();
    edProxy->setText(on && !FProxyPar.Server.isEmpty()
                         ? FProxyPar.Server + u':' + QString::number(FProxyPar.Port)
                         : QString());
    const bool usable = on && FieldUsedBy(TServerField::ProxyServer, FProtocol);
    edProxy->setEnabled(usable);
    btProxy->setEnabled(usable);
}

void TFtpDialog::editProxy()
{
    // The proxy dialog exists only while it is shown.
    auto dialog = std::make_unique<TFtpProxyDialog>(this);
    // The return value isn't needed: the dialog works on FProxyPar, and the mode found there
    // afterwards decides the tick. A user who ticks the box and leaves the mode at fpcmNone finds
    // it off again.
    dialog->Execute(FProxyPar, sp);
    dialog.reset();
    cbProxy->setChecked(FProxyPar.Mode != TIdFtpProxyType::fpcmNone);
    showProxy();
}

void TFtpDialog::fill(const TFtpParams &par)
{
    edName->setText(par.Caption);
    // Before the port: choosing the protocol may switch the port.
    FProtocol = par.Protocol;
    // FProtocol already holds the new value, so the signal calls changeProtocol with two equal
    // protocols and the port is left alone. Otherwise a record's port could be taken for the old
    // protocol's default and replaced.
    cbxProtocol->setCurrentIndex(qint32(par.Protocol));
    cbServer->setEditText(par.Host);
    edtPort->setValue(par.Port);
    cbUser->setEditText(par.Username);
    edtFtpPwd->setText(platform::decodeSystem(par.Password));
    cbKeyring->setChecked(par.Keyring);
    // Runs after the record's own password is in the field, and replaces it only when that
    // password is empty.
    showKeyringPassword(par);
    cbDir->setEditText(par.Directory);
    // The mode is stored directly because checking the button below sends no clicked signal.
    FSecureMode = par.SecureMode;
    checkSecureButton(par.SecureMode);
    cbPassive->setChecked(par.Passive);
    cbUseHost->setChecked(par.UseHost);
    cbFtpLog->setChecked(par.WriteLog);
    cbUtf8->setChecked(par.ForceUtf8);
    cbTempName->setChecked(par.UploadTempName);
    cbVerify->setChecked(par.VerifyUploads);
    cbQuotes->setChecked(par.Quotes);
    // Clamped because a record may hold a number the list doesn't have: with three items, 5
    // becomes 2 and -1 becomes 0.
    cbxCase->setCurrentIndex(std::clamp(int(par.CaseMode), 0, cbxCase->count() - 1));
    FProxyPar = par.Proxy;
    cbProxy->setChecked(FProxyPar.Mode != TIdFtpProxyType::fpcmNone);
    FSshAuth = par.SshAuth;
    checkSshAuthButton(par.SshAuth);
    edKeyFile->setText(par.KeyFile);
    edKeyPwd->setText(platform::decodeSystem(par.KeyPassphrase));
    showHostKey(par.HostKey);
    // Needed even though the protocol signal may have run it: that signal stays away when the
    // index doesn't change, and it comes before the log-in method, proxy and host key are set.
    enableForProtocol();
}

void TFtpDialog::store(TFtpParams &par)
{
    // A hidden title row changes nothing here, as fill has put the old caption into the field.
    par.Caption = edName->text();
    par.Host = cbServer->currentText();
    par.Port = qint32(edtPort->value());
    par.Username = cbUser->currentText();
    par.Password = platform::encodeSystem(edtFtpPwd->text());
    par.Keyring = cbKeyring->isChecked();
    // Backslashes become slashes before the path enters the record and the history: "pub\files" is
    // kept as "pub/files".
    par.Directory = cbDir->currentText().replace(u'\\', u'/');
    AddToHistory(*cbServer, par.Host);
    AddToHistory(*cbUser, par.Username);
    AddToHistory(*cbDir, par.Directory);
    par.SecureMode = FSecureMode;
    par.Passive = cbPassive->isChecked();
    par.UseHost = cbUseHost->isChecked();
    par.WriteLog = cbFtpLog->isChecked();
    par.ForceUtf8 = cbUtf8->isChecked();
    par.UploadTempName = cbTempName->isChecked();
    par.VerifyUploads = cbVerify->isChecked();
    par.Quotes = cbQuotes->isChecked();
    par.CaseMode = TTextChange(cbxCase->currentIndex());
    // Only the mode is cleared; server, port and user name of the proxy stay in the record and are
    // there when it is switched on again.
    if (!cbProxy->isChecked())
        FProxyPar.Mode = TIdFtpProxyType::fpcmNone;
    par.Proxy = FProxyPar;
    par.Protocol = FProtocol;
    par.SshAuth = FSshAuth;
    par.KeyFile = edKeyFile->text();
    par.KeyPassphrase = platform::encodeSystem(edKeyPwd->text());
    par.HostKey = edHostKey->text();
    // Named after the finished record, so that a secure mode chosen just
    // now shows in the scheme.
    if (par.Caption.isEmpty())
        par.Caption = FtpServerUrl(par, true);
}

bool TFtpDialog::Execute(TFtpParams &AFtpPar, bool ShowPwd, bool ShowSecure, bool ShowTitle)
{
    // Kept for editProxy, which passes the same choice on to the proxy dialog.
    sp = ShowPwd;
    btnShow->setVisible(ShowPwd);
    // Hides the password again when the dialog is reused; the toggled signal sets the echo mode
    // back.
    btnShow->setChecked(false);
    // Set before fill, whose call of enableForProtocol reads it.
    FShowSecure = ShowSecure;
    // Also has to come before fill, which copies the mode into FSecureMode and so into the stored
    // record.
    if (!ShowSecure)
        AFtpPar.SecureMode = 0;
    pnTitle->setVisible(ShowTitle);
    fill(AFtpPar);
    cbServer->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    store(AFtpPar);
    return true;
}

void TFtpDialog::accept()
{
    if (cbServer->currentText().isEmpty()) {
        ErrorDialog(txd("No host specified!"));
        cbServer->setFocus();
        return;
    }
    if (cbUser->currentText().isEmpty()) {
        ErrorDialog(txd("No user name specified!"));
        cbUser->setFocus();
        return;
    }
    if (FieldUsedBy(TServerField::KeyFile, FProtocol) && FSshAuth == TSshAuth::KeyFile
        && edKeyFile->text().isEmpty()) {
        ErrorDialog(txd("No key file specified!"));
        edKeyFile->setFocus();
        return;
    }
    if (!edtPort->validate())
        return;
    if (!keepPasswordInKeyring())
        return;
    QDialog::accept();
}

// The fields that name the keyring entry.
TFtpParams TFtpDialog::login() const
{
    // Read from the widgets, since accept runs before store has updated the record. The values
    // must equal those store will save, or showKeyringPassword would look under another entry next
    // time.
    TFtpParams par;
    par.Host = cbServer->currentText();
    par.Port = qint32(edtPort->value());
    par.Username = cbUser->currentText();
    return par;
}

// A task keeps no password of a server whose password is in the keyring;
// the field shows the keyring's, so that OK does not lose it.
void TFtpDialog::showKeyringPassword(const TFtpParams &par)
{
    if (!par.Keyring || !par.Password.isEmpty())
        return;
    // A failed read gives no message and leaves the password field empty.
    const TSecretResult found = TSecretStore(kKeyringService).read(KeyringEntry(par));
    if (found.ok())
        edtFtpPwd->setText(platform::decodeSystem(found.secret));
}

// Stores the typed password in the keyring when asked to. Without a
// keyring the user may keep it enciphered in the task as before; false
// keeps the dialog open.
bool TFtpDialog::keepPasswordInKeyring()
{
    // Nothing is written when the box is off, when the log-in uses no password and the box is
    // therefore disabled, or when the field is empty; an existing entry then stays as it is.
    if (!cbKeyring->isChecked() || !cbKeyring->isEnabled() || edtFtpPwd->text().isEmpty())
        return true;
    const TSecretResult stored =
        TSecretStore(kKeyringService).write(KeyringEntry(login()), platform::encodeSystem(edtFtpPwd->text()));
    if (stored.ok())
        return true;
    // Declining returns to the dialog with the box still ticked, so the user can try again or
    // change the choice.
    if (!ConfirmDialog(SafeFormat(txd("The system keyring could not be reached: %s\n\nKeep the password "
                                      "enciphered in the task file instead?"),
                                  {stored.error})))
        return false;
    // store reads this box after accept, so the record is saved with Keyring off and the typed
    // password in it.
    cbKeyring->setChecked(false);
    return true;
}

void TFtpDialog::loadSettings(const TIniFile &ini)
{
    // Prefix, sections and kStoredHistory must match those in saveSettings, or a list written
    // there is not found again here.
    const QString prefix = DefaultHistoryPrefix();
    LoadHistory(ini, kServerSection, prefix, false, kStoredHistory, *cbServer);
    LoadHistory(ini, kUserSection, prefix, false, kStoredHistory, *cbUser);
    LoadHistory(ini, kDirSection, prefix, false, kStoredHistory, *cbDir);
}

void TFtpDialog::saveSettings(TIniFile &ini) const
{
    const QString prefix = DefaultHistoryPrefix();
    // Writes the lists as they stand in the combo boxes; store has added the latest values to them
    // after an OK.
    SaveHistory(ini, kServerSection, prefix, false, kStoredHistory, *cbServer, true);
    SaveHistory(ini, kUserSection, prefix, false, kStoredHistory, *cbUser, true);
    SaveHistory(ini, kDirSection, prefix, false, kStoredHistory, *cbDir, true);
}

} // namespace relayon
