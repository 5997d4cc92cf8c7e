#include "ui/FtpDialog.h"

#include "platform/CodePage.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/FtpProxyDialog.h"
#include "ui/HistoryList.h"
#include "ui/MessageDialogs.h"
#include "ui/NumberEdit.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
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

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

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
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(TFtpDialog::kHistoryLines);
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

} // namespace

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

TFtpParams DefaultValues(TFtpParams par)
{
    par.Host.clear();
    par.Username.clear();
    par.Password.clear();
    par.Directory.clear();
    par.Port = 21;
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
    setWindowTitle(txd("FTP connection"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    pnTitle = buildTitlePanel();
    QWidget *settings = buildSettingsPanel();

    auto *buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(txd("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = buttons->addButton(txd("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFtpDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pnTitle);
    layout->addWidget(settings);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TFtpDialog::~TFtpDialog() = default;

QWidget *TFtpDialog::buildTitlePanel()
{
    auto *panel = new QWidget(this);
    edName = new QLineEdit(panel);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buddyLabel(txd("Name:"), edName, panel));
    row->addWidget(edName, 1);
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

    cbProxy = new QCheckBox(txd("Use proxy server"), panel);
    edProxy = new QLineEdit(panel);
    edProxy->setReadOnly(true);
    btProxy = new QPushButton(txd("Proxy server settings"), panel);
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
    cbQuotes = new QCheckBox(txd("Allow filenames to be enclosed in quotes"), panel);
    cbFtpLog = new QCheckBox(txd("Write communication log to file"), panel);
    cbFtpLog->setToolTip(txd("This option is only for debugging purposes"));

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    grid->addWidget(buddyLabel(txd("Server name:"), cbServer, panel), 0, 0, 1, 3);
    grid->addWidget(buddyLabel(txd("Port:"), edtPort, panel), 0, 3);
    grid->addWidget(cbServer, 1, 0, 1, 3);
    grid->addWidget(edtPort, 1, 3);
    grid->addWidget(buddyLabel(txd("Remote directory:"), cbDir, panel), 2, 0, 1, 4);
    grid->addWidget(cbDir, 3, 0, 1, 4);
    grid->addWidget(buddyLabel(txd("User name:"), cbUser, panel), 4, 0, 1, 2);
    grid->addWidget(buddyLabel(txd("Password:"), edtFtpPwd, panel), 4, 2, 1, 2);
    grid->addWidget(cbUser, 5, 0, 1, 2);
    grid->addLayout(password, 5, 2, 1, 2);
    grid->addItem(new QSpacerItem(0, 6), 6, 0);
    grid->addWidget(buildSecureGroup(), 7, 0, 1, 4);
    grid->addWidget(buildOptionsGroup(), 8, 0, 1, 4);

    auto *proxy = new QHBoxLayout;
    proxy->addWidget(cbProxy);
    proxy->addWidget(edProxy, 1);
    proxy->addWidget(btProxy);
    grid->addLayout(proxy, 9, 0, 1, 4);

    auto *names = new QHBoxLayout;
    names->addWidget(buddyLabel(txd("Filenames:"), cbxCase, panel));
    names->addWidget(cbxCase);
    names->addStretch();
    grid->addLayout(names, 10, 0, 1, 4);
    grid->addWidget(cbQuotes, 11, 0, 1, 4);
    grid->addWidget(cbFtpLog, 12, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // Room for a full proxy address beside its check box and button.
    panel->setMinimumWidth(ScaledPixels(480, this));
    return panel;
}

QGroupBox *TFtpDialog::buildSecureGroup()
{
    gbSecure = new QGroupBox(txd("Use secure data connection"), this);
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
    cbPassive = new QCheckBox(txd("Use passive mode"), gbOptions);
    cbUtf8 = new QCheckBox(txd("Force UTF-8 encoding"), gbOptions);
    cbUseHost = new QCheckBox(txd("Use HOST command"), gbOptions);
    cbTempName = new QCheckBox(txd("Upload under a temporary name"), gbOptions);
    cbVerify = new QCheckBox(txd("Verify uploads"), gbOptions);
    auto *grid = new QGridLayout(gbOptions);
    grid->addWidget(cbPassive, 0, 0);
    grid->addWidget(cbUtf8, 0, 1);
    grid->addWidget(cbUseHost, 1, 0);
    grid->addWidget(cbTempName, 1, 1);
    grid->addWidget(cbVerify, 2, 0);
    grid->setColumnStretch(1, 1);
    return gbOptions;
}

void TFtpDialog::checkSecureButton(qint32 mode)
{
    QRadioButton *button = mode == 1 ? rbAvail : mode == 2 ? rbRequired : mode == 3 ? rbAlways : rbNone;
    button->setChecked(true);
}

void TFtpDialog::showProxy()
{
    const bool on = cbProxy->isChecked();
    edProxy->setText(on && !FProxyPar.Server.isEmpty()
                         ? FProxyPar.Server + u':' + QString::number(FProxyPar.Port)
                         : QString());
    edProxy->setEnabled(on);
    btProxy->setEnabled(on);
}

void TFtpDialog::editProxy()
{
    // The proxy dialog exists only while it is shown.
    auto dialog = std::make_unique<TFtpProxyDialog>(this);
    dialog->Execute(FProxyPar, sp);
    dialog.reset();
    cbProxy->setChecked(FProxyPar.Mode != TIdFtpProxyType::fpcmNone);
    showProxy();
}

void TFtpDialog::fill(const TFtpParams &par)
{
    edName->setText(par.Caption);
    cbServer->setEditText(par.Host);
    edtPort->setValue(par.Port);
    cbUser->setEditText(par.Username);
    edtFtpPwd->setText(platform::decodeSystem(par.Password));
    cbDir->setEditText(par.Directory);
    FSecureMode = par.SecureMode;
    checkSecureButton(par.SecureMode);
    cbPassive->setChecked(par.Passive);
    cbUseHost->setChecked(par.UseHost);
    cbFtpLog->setChecked(par.WriteLog);
    cbUtf8->setChecked(par.ForceUtf8);
    cbTempName->setChecked(par.UploadTempName);
    cbVerify->setChecked(par.VerifyUploads);
    cbQuotes->setChecked(par.Quotes);
    cbxCase->setCurrentIndex(std::clamp(int(par.CaseMode), 0, cbxCase->count() - 1));
    FProxyPar = par.Proxy;
    cbProxy->setChecked(FProxyPar.Mode != TIdFtpProxyType::fpcmNone);
    showProxy();
}

void TFtpDialog::store(TFtpParams &par)
{
    par.Caption = edName->text();
    par.Host = cbServer->currentText();
    par.Port = qint32(edtPort->value());
    par.Username = cbUser->currentText();
    par.Password = platform::encodeSystem(edtFtpPwd->text());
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
    if (!cbProxy->isChecked())
        FProxyPar.Mode = TIdFtpProxyType::fpcmNone;
    par.Proxy = FProxyPar;
    // Named after the finished record, so that a secure mode chosen just
    // now shows in the scheme.
    if (par.Caption.isEmpty())
        par.Caption = FtpServerUrl(par, true);
}

bool TFtpDialog::Execute(TFtpParams &AFtpPar, bool ShowPwd, bool ShowSecure, bool ShowTitle)
{
    sp = ShowPwd;
    btnShow->setVisible(ShowPwd);
    btnShow->setChecked(false);
    gbSecure->setEnabled(ShowSecure);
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
    if (!edtPort->validate())
        return;
    QDialog::accept();
}

void TFtpDialog::loadSettings(const TIniFile &ini)
{
    const QString prefix = DefaultHistoryPrefix();
    LoadHistory(ini, kServerSection, prefix, false, kStoredHistory, *cbServer);
    LoadHistory(ini, kUserSection, prefix, false, kStoredHistory, *cbUser);
    LoadHistory(ini, kDirSection, prefix, false, kStoredHistory, *cbDir);
}

void TFtpDialog::saveSettings(TIniFile &ini) const
{
    const QString prefix = DefaultHistoryPrefix();
    SaveHistory(ini, kServerSection, prefix, false, kStoredHistory, *cbServer, true);
    SaveHistory(ini, kUserSection, prefix, false, kStoredHistory, *cbUser, true);
    SaveHistory(ini, kDirSection, prefix, false, kStoredHistory, *cbDir, true);
}

} // namespace relayon
