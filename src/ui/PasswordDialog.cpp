#include "ui/PasswordDialog.h"

#include "platform/CodePage.h"
#include "platform/Translate.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), or resultOf() could not tell
// "Skip" from the other two.
constexpr int kSkipResult = 2; // done() code of "Skip"

// A clipboard with a sheet, drawn in the palette's text colour: the theme
// may have no paste icon.
QIcon pasteIcon(const QWidget *widget)
{
    const QIcon themed = QIcon::fromTheme(u"edit-paste"_s);
    if (!themed.isNull())
        return themed;
    const qreal dpr = widget->devicePixelRatioF();
    // The pixmap is sized in device pixels, 24 x 24 at a ratio of 1.5. Setting the ratio before
    // the painter starts lets the drawing below keep to 16 x 16 coordinates on every screen.
    QPixmap pixmap(QSize(16, 16) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = widget->palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 1.2));
    p.drawRoundedRect(QRectF(2.5, 2.5, 9, 12), 1, 1);
    p.setBrush(ink);
    p.drawRect(QRectF(5, 1, 4, 3));
    // The sheet comes last and is filled, so it covers the lower right corner of the board.
    p.setBrush(widget->palette().color(QPalette::Base));
    p.drawRect(QRectF(7.5, 6.5, 7, 8.5));
    return QIcon(pixmap);
}

TPasswordResult resultOf(int code)
{
    // Esc and the window's close button end in QDialog::Rejected, so they count as Cancel.
    return code == QDialog::Accepted ? TPasswordResult::Ok
           : code == kSkipResult     ? TPasswordResult::Skip
                                     : TPasswordResult::Cancel;
}

} // namespace

TPasswordDialog::TPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Password"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblPrompt = new QLabel(this);
    lblPrompt->setTextFormat(Qt::PlainText);
    edtPwd = new QLineEdit(this);
    edtPwd->setEchoMode(QLineEdit::Password);
    edtPwd->setMinimumWidth(ScaledPixels(240, this));
    auto *pwdLabel = new QLabel(txd("Pass&word:"), this);
    pwdLabel->setBuddy(edtPwd);
    bbPaste = new QToolButton(this);
    bbPaste->setIcon(pasteIcon(bbPaste));
    bbPaste->setToolTip(txd("Paste from clipboard"));
    connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::paste);

    gbEncrypt = new QGroupBox(txd("&AES encryption depth:"), this);
    rbEncAuto = new QRadioButton(txd("Automatic"), gbEncrypt);
    rbEnc128 = new QRadioButton(txd("128 bit"), gbEncrypt);
    rbEnc256 = new QRadioButton(txd("256 bit"), gbEncrypt);
    auto *encLayout = new QHBoxLayout(gbEncrypt);
    encLayout->addWidget(rbEncAuto);
    encLayout->addWidget(rbEnc128);
    encLayout->addWidget(rbEnc256);
    encLayout->addStretch();

    auto *buttons = new QDialogButtonBox(this);
    btnSkip = buttons->addButton(txd("&Skip"), QDialogButtonBox::ActionRole);
    OKBtn = buttons->addButton(txd("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(txd("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(kSkipResult); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *pwdRow = new QHBoxLayout;
    pwdRow->setSpacing(2);
    pwdRow->addWidget(edtPwd, 1);
    pwdRow->addWidget(bbPaste);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addSpacing(ScaledPixels(4, this));
    layout->addWidget(pwdLabel);
    layout->addLayout(pwdRow);
    layout->addWidget(gbEncrypt);
    layout->addSpacing(ScaledPixels(4, this));
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    KeepOnScreen(this);
}

// Values other than 1 and 2 select "Automatic". The buttons share a parent, so checking one
// unchecks the others.
void TPasswordDialog::setEncMode(int mode)
{
    (mode == 1 ? rbEnc128 : mode == 2 ? rbEnc256 : rbEncAuto)->setChecked(true);
}

int TPasswordDialog::encMode() const
{
    return rbEnc128->isChecked() ? 1 : rbEnc256->isChecked() ? 2 : 0;
}

TPasswordResult TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt,
                                         bool Skip, bool Enc, QString &Pwd, int &EncMode)
{
    setWindowTitle(Title);
    QString prompt = Prompt;
    // Prompts may come with "\r\n" line ends; "a\r\nb" is shown as "a\nb". replace() works in
    // place, hence the copy of the const argument.
    lblPrompt->setText(prompt.replace(u"\r\n"_s, u"\n"_s));
    lblPrompt->setVisible(!Prompt.isEmpty());
    edtPwd->clear();
    edtPwd->setEchoMode(QLineEdit::Password);
    btnSkip->setVisible(Skip);
    gbEncrypt->setVisible(Enc);
    setEncMode(EncMode);
    // Comes after the parts are shown or hidden and before the placing, so that the window is
    // placed with the size it has for this question.
    adjustSize();
    PlaceWindowAt(this, APos);
    // The dialog is reused, so the focus could still be on the button pressed last time.
    edtPwd->setFocus();
    const TPasswordResult result = resultOf(exec());
    if (result == TPasswordResult::Ok) {
        // An empty field confirmed with OK is a valid answer and gives an empty string; callers
        // tell it from Cancel by the result.
        Pwd = edtPwd->text();
        if (Enc)
            EncMode = encMode();
    }
    edtPwd->clear(); // the dialog lives on; the password does not stay in it
    return result;
}

TPasswordResult TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt,
                                         QString &Pwd)
{
    // Stands in for the depth argument; with `Enc` false it is neither shown nor written back.
    int encMode = 0;
    return Execute(APos, Title, Prompt, false, false, Pwd, encMode);
}

TPasswordResult TPasswordDialog::Execute(const QString &Title, const QString &Prompt, QString &Pwd)
{
    return Execute(NoPosition, Title, Prompt, Pwd);
}

TPasswordResult TPasswordDialog::Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd)
{
    // The type of `typed` selects the QString overload. The bytes are converted on OK alone, so a
    // cancelled question leaves the caller's old password as it was.
    QString typed;
    const TPasswordResult result = Execute(Title, Prompt, typed);
    if (result == TPasswordResult::Ok)
        Pwd = platform::encodeSystem(typed);
    return result;
}

// Replaces what was typed instead of inserting at the cursor; a clipboard without text leaves the
// field empty.
void TPasswordDialog::paste()
{
    edtPwd->clear();
    edtPwd->setText(QApplication::clipboard()->text());
    edtPwd->setFocus();
}

} // namespace relayon
