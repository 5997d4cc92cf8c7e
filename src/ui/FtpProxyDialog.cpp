#include "ui/FtpProxyDialog.h"

#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"
#include "ui/MessageDialogs.h"
#include "ui/WindowPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr int kFirstOfferedMode = int(TIdFtpProxyType::fpcmUserSite);
constexpr int kLastOfferedMode = int(TIdFtpProxyType::fpcmUserHostFireWallID);

// Blanks around the number are ignored and 0 is valid: " 21 " gives 21, while "", "21a" and
// "70000" give nothing.
std::optional<qint32> portNumber(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

TFtpProxyDialog::TFtpProxyDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("FTP proxy server options"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    rgMethod = new QGroupBox(txd("&Connection method"), this);
    methods = new QButtonGroup(this);
    auto *methodLayout = new QVBoxLayout(rgMethod);
    const QString texts[] = {
        txd("Send command USER user@hostname"),
        txd("Send command SITE (with logon)"),
        txd("Send command OPEN"),
        txd("USER user@firewalluser@hostname"),
        txd("Transparent"),
        txd("USER hostuserID@hostname firewallUsername"),
    };
    int item = 0;
    for (const QString &text : texts) {
        auto *button = new QRadioButton(text, rgMethod);
        methods->addButton(button, item++);
        methodLayout->addWidget(button);
    }

    edProxy = new QLineEdit(this);
    edtPort = new QLineEdit(this);
    edtPort->setMaxLength(10);
    edtPort->setFixedWidth(edtPort->fontMetrics().horizontalAdvance(u"0000000"_s) + 16);
    edUser = new QLineEdit(this);
    edProxyPwd = new QLineEdit(this);
    edProxyPwd->setEchoMode(QLineEdit::Password);
    cbShowPwd = new QCheckBox(txd("S&how password"), this);
    connect(cbShowPwd, &QCheckBox::toggled, this, [this](bool on) {
        edProxyPwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });

    auto *form = new QFormLayout;
    form->addRow(txd("&Server name:"), edProxy);
    form->addRow(txd("&Port:"), edtPort);
    form->addRow(txd("&User name:"), edUser);
    form->addRow(txd("Pass&word:"), edProxyPwd);
    form->addRow(QString(), cbShowPwd);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(txd("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(txd("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFtpProxyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(rgMethod);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    KeepOnScreen(this);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams &AProxyPar, bool ShowPwd)
{
    cbShowPwd->setVisible(ShowPwd);
    // Unchecking runs the toggled handler, so a password made visible in an earlier call is masked
    // again before the new one is filled in.
    cbShowPwd->setChecked(false);
    edProxy->setText(AProxyPar.Server);
    edtPort->setText(QString::number(AProxyPar.Port));
    edUser->setText(AProxyPar.Username);
    edProxyPwd->setText(platform::decodeSystem(AProxyPar.Password));
    // Modes the dialog does not offer start on the first method.
    const int mode = int(AProxyPar.Mode);
    const bool offered = mode >= kFirstOfferedMode && mode <= kLastOfferedMode;
    methods->button(offered ? mode - kFirstOfferedMode : 0)->setChecked(true);
    edProxy->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    AProxyPar.Server = edProxy->text();
    // accept() has already checked this text, so the old port is just a fallback for a text that
    // does not parse.
    AProxyPar.Port = portNumber(edtPort->text()).value_or(AProxyPar.Port);
    AProxyPar.Username = edUser->text();
    AProxyPar.Password = platform::encodeSystem(edProxyPwd->text());
    // Reverses the shift made when filling: mode 3 checks the button with id 2, and id 2 gives
    // mode 3 again.
    AProxyPar.Mode = TIdFtpProxyType(methods->checkedId() + kFirstOfferedMode);
    return true;
}

// Returning without calling QDialog::accept() leaves exec() running, so the user can correct the
// selected port text and loses no other input.
void TFtpProxyDialog::accept()
{
    if (!portNumber(edtPort->text())) {
        ErrorDialog(SafeFormat(txd("Invalid port number (%s)"), {edtPort->text()}));
        edtPort->setFocus();
        edtPort->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace relayon
