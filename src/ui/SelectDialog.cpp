#include "ui/SelectDialog.h"

#include "platform/Translate.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Plain shares the information icon. Confirmation leaves the switch for the question icon, which
// also serves a value outside the enumeration.
QStyle::StandardPixmap pixmapOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Warning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::Error:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::Information:
    case TMsgDlgType::Plain:
        return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::Confirmation:
        break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

constexpr int kButtonsPerRow = 3;

} // namespace

TSelectDialog::TSelectDialog(const TSelectRequest &request, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(request.title);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const int margin = ScaledPixels(10, this);
    const int iconSize = ScaledPixels(32, this);

    imgIcon = new QLabel(this);
    imgIcon->setPixmap(style()->standardIcon(pixmapOf(request.type), nullptr, this).pixmap(iconSize, iconSize));
    imgIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    stCaption = new QLabel(this);
    stCaption->setTextFormat(Qt::PlainText);
    QString caption = request.caption;
    stCaption->setText(caption.replace(u"\r\n"_s, u"\n"_s));
    if (request.boldCaption) {
        QFont bold = stCaption->font();
        bold.setBold(true);
        stCaption->setFont(bold);
    }

    auto *text = new QVBoxLayout;
    text->setSpacing(margin);
    text->addWidget(stCaption);
    if (!request.optionText.isEmpty()) {
        cbOption = new QCheckBox(request.optionText, this);
        cbOption->setChecked(request.preselect >= 0 && (request.preselect & kSelectOptionChecked));
        text->addWidget(cbOption);
    }
    text->addStretch();

    auto *top = new QHBoxLayout;
    top->setSpacing(ScaledPixels(8, this)); // the caption starts 50 pixels from the left
    top->addWidget(imgIcon, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(ScaledPixels(5, this));
    grid->setVerticalSpacing(ScaledPixels(5, this));
    buildButtons(request, grid);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(ScaledPixels(14, this));
    outer->addLayout(top);
    outer->addLayout(grid);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    KeepOnScreen(this);
}

void TSelectDialog::buildButtons(const TSelectRequest &request, QGridLayout *grid)
{
    QStringList texts = request.buttons;
    texts << (request.cancelText.isEmpty() ? txd("Cancel") : request.cancelText);

    // Every button is as wide as the widest text needs with room on either
    // side, and at least the given width.
    int width = ScaledPixels(request.buttonWidth > 0 ? request.buttonWidth : 105, this);
    for (const QString &t : texts) {
        QPushButton probe(t);
        width = std::max(width, RoomyButtonWidth(&probe));
    }

    const int count = int(texts.size());
    const int rows = (count + kButtonsPerRow - 1) / kButtonsPerRow;
    for (int i = 0; i < count; ++i) {
        auto *button = new QPushButton(texts[i], this);
        button->setFixedWidth(width);
        button->setAutoDefault(false);
        const bool cancel = i == count - 1;
        connect(button, &QPushButton::clicked, this, [this, i, cancel] { choose(cancel ? -1 : i); });
        buttons << button;
        // Rows of three; the last row is filled from the right.
        const int row = i / kButtonsPerRow;
        const int inRow = row == rows - 1 ? count - row * kButtonsPerRow : kButtonsPerRow;
        const int column = kButtonsPerRow - inRow + i % kButtonsPerRow;
        grid->addWidget(button, row, column);
    }

    const int low = request.preselect & 0xFF;
    QPushButton *focus = request.preselect < 0 || low >= count - 1 ? buttons.last() : buttons[low];
    focus->setDefault(true);
    focus->setFocus();
}

// The option is added only to a real choice, so cancel stays exactly -1. Button 2 with the box
// checked gives 258.
void TSelectDialog::choose(int index)
{
    m_choice = index;
    if (index >= 0 && cbOption && cbOption->isChecked())
        m_choice += kSelectOptionChecked;
    done(index >= 0 ? QDialog::Accepted : QDialog::Rejected);
}

void TSelectDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

int SelectOption(const TSelectRequest &request)
{
    // The active window becomes the parent; when there is none the dialog has no parent.
    TSelectDialog dialog(request, QApplication::activeWindow());
    dialog.exec();
    return dialog.choice();
}

} // namespace relayon
