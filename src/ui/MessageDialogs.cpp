#include "ui/MessageDialogs.h"

#include "platform/Translate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMainWindow>
#include <QShowEvent>
#include <QSpacerItem>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Warning: return QMessageBox::Warning;
    case TMsgDlgType::Error: return QMessageBox::Critical;
    case TMsgDlgType::Information: return QMessageBox::Information;
    case TMsgDlgType::Confirmation: return QMessageBox::Question;
    case TMsgDlgType::Plain: break;
    }
    // Plain leaves the switch by break and gets no icon; captionOf likewise gives it the
    // application's name.
    return QMessageBox::NoIcon;
}

QString captionOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Warning: return txd("Warning");
    case TMsgDlgType::Error: return txd("Error");
    case TMsgDlgType::Information: return txd("Information");
    case TMsgDlgType::Confirmation: return txd("Confirm");
    case TMsgDlgType::Plain: break;
    }
    return QApplication::applicationDisplayName();
}

// Texts come with CR LF line ends, which a label would show as two breaks.
QString displayText(const QString &text)
{
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    return shown;
}

// Sizes itself in its own show event; the position can only be set after
// that, so placing happens there too.
class TPlacedMessageBox : public QMessageBox {
public:
    TPlacedMessageBox(const TMessageRequest &request, QWidget *parent)
        : QMessageBox(iconOf(request.type), QString(), displayText(request.text), request.buttons, parent)
        , m_pos(request.pos)
    {
        setTextFormat(request.textFormat);
        setDefaultButton(request.defaultButton);
        for (const auto &[which, caption] : request.buttonTexts)
            if (QAbstractButton *shown = button(which))
                shown->setText(caption);
        setWindowFlag(Qt::WindowStaysOnTopHint);
        const bool titled = !request.title.isEmpty();
        setWindowTitle(titled ? request.title : captionOf(request.type));
        if (titled)
            widenForTitle(request.title);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        const QWidget *owner = ownerWindow();
        // PlaceWindowAt takes both a real position and the case where there is no position and no
        // visible owner.
        if (IsNoPosition(m_pos) && owner)
            CentreOver(this, owner);
        else
            PlaceWindowAt(this, m_pos);
    }

private:
    // The window the box belongs to: its parent, or while that is a dialog
    // just closing, the program's main window.
    const QWidget *ownerWindow() const
    {
        // A parent that is already hidden is passed over, since centring on it would place the box
        // over nothing the user sees.
        const QWidget *parent = parentWidget() ? parentWidget()->window() : nullptr;
        if (parent && parent->isVisible())
            return parent;
        for (const QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && qobject_cast<const QMainWindow *>(window))
                return window;
        return nullptr;
    }

    // A spacer across the whole grid makes the box's own sizing keep room
    // for the caption's text + 50 pixels.
    void widenForTitle(const QString &title)
    {
        // Relies on the message box using a grid layout; with another layout the box keeps its
        // normal width.
        auto *grid = qobject_cast<QGridLayout *>(layout());
        if (!grid)
            return;
        QFont captionFont = font();
        captionFont.setBold(true);
        // The grid adds its margins around the spacer, so they are taken off here. A title 400
        // pixels wide with margins of 10 on both sides gives 400 + 50 - 20 = 430, and the grid
        // comes to 450.
        const QMargins margins = grid->contentsMargins();
        const int wanted = QFontMetrics(captionFont).horizontalAdvance(title) + 50
                           - margins.left() - margins.right();
        // The new row spans all columns and has no height, so it affects the width alone; the
        // layout takes ownership of the spacer.
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }

    QPoint m_pos;
};

// Waits in steps of 100 ms, so 3 seconds make 30 ticks, and handling events can stretch that.
// Timers and queued calls run meanwhile, so the caller's state may have changed on return.
QMessageBox::StandardButton waitWithTimeout(QMessageBox &box, int seconds)
{
    box.show();
    for (int tick = 0; tick < seconds * 10 && !box.clickedButton(); ++tick) {
        QApplication::processEvents();
        QThread::msleep(100);
    }
    // Picks up a click that arrived during the last sleep, before the wait counts as expired.
    QApplication::processEvents();
    if (!box.clickedButton()) {
        box.close();
        // Ok stands for the timeout even when the box has no such button.
        return QMessageBox::Ok;
    }
    return box.standardButton(box.clickedButton());
}

} // namespace

QMessageBox::StandardButton MessageDialog(const TMessageRequest &request)
{
    TPlacedMessageBox box(request, QApplication::activeWindow());
    if (request.timeoutSeconds > 0)
        return waitWithTimeout(box, request.timeoutSeconds);
    box.exec();
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

bool ConfirmDialogPos(const QString &text, QPoint pos, bool defaultYes)
{
    TMessageRequest request;
    request.text = text;
    request.type = TMsgDlgType::Confirmation;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = defaultYes ? QMessageBox::Yes : QMessageBox::No;
    request.pos = pos;
    // Anything but Yes counts as a refusal, including a box closed without a button.
    return MessageDialog(request) == QMessageBox::Yes;
}

bool ConfirmDialog(const QString &text, bool defaultYes)
{
    return ConfirmDialogPos(text, NoPosition, defaultYes);
}

void ErrorDialogPos(const QString &text, QPoint pos, const QString &title)
{
    TMessageRequest request;
    request.text = text;
    request.title = title;
    request.type = TMsgDlgType::Error;
    request.pos = pos;
    MessageDialog(request);
}

void ErrorDialog(const QString &text, const QString &title)
{
    ErrorDialogPos(text, NoPosition, title);
}

// The title comes before the text here, the reverse of ErrorDialogPos; both are strings, so the
// compiler does not notice a swap.
void InfoDialogPos(const QString &title, const QString &text, QPoint pos)
{
    TMessageRequest request;
    request.text = text;
    request.title = title;
    request.pos = pos;
    MessageDialog(request);
}

void InfoDialog(const QString &text)
{
    InfoDialogPos(QString(), text, NoPosition);
}

void PlainMessage(const QString &text)
{
    TMessageRequest request;
    request.text = text;
    request.type = TMsgDlgType::Plain;
    MessageDialog(request);
}

} // namespace relayon
