#include "ui/CharTableDialog.h"

#include "platform/Translate.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr int kGridSize = 17; // a header row and column around 16 x 16 cells

QString hexByte(int value)
{
    // Pads to two digits, so 10 gives "0A" and 65 gives "41".
    return u"%1"_s.arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

bool isPrintable(int code)
{
    // The excluded codes are the control characters 0 to 31, 127 and 128 to 159; 160, the no-break
    // space, counts as printable although its cell looks blank.
    return code >= 32 && code != 127 && !(code >= 128 && code < 160);
}

QTableWidgetItem *headerItem(const QString &text, const QPalette &palette)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(palette.button());
    item->setForeground(palette.buttonText());
    return item;
}

} // namespace

TCharTableDialog::TCharTableDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Character table"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    CharGrid = new QTableWidget(kGridSize, kGridSize, this);
    CharGrid->horizontalHeader()->hide();
    CharGrid->verticalHeader()->hide();
    CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CharGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CharGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillGrid();

    auto *valueLabel = new QLabel(txd("&Hex value:"), this);
    leValue = new QLineEdit(this);
    leValue->setMaxLength(2);
    leValue->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Fa-f]{0,2}"_s), leValue));
    leValue->setFixedWidth(leValue->fontMetrics().horizontalAdvance(u"WWW"_s) + ScaledPixels(12, this));
    valueLabel->setBuddy(leValue);

    auto *buttons = new QDialogButtonBox(this);
    btnSelect = buttons->addButton(txd("Select"), QDialogButtonBox::AcceptRole);
    buttons->addButton(txd("Cancel"), QDialogButtonBox::RejectRole);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(valueLabel);
    bottom->addWidget(leValue);
    bottom->addStretch();
    bottom->addWidget(buttons);

    // The grid scrolls on a screen too small for it; the buttons stay.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ScrollingPage(CharGrid, this), 1);
    layout->addLayout(bottom);

    connect(leValue, &QLineEdit::textEdited, this, &TCharTableDialog::onValueEdited);
    connect(CharGrid, &QTableWidget::itemSelectionChanged, this, &TCharTableDialog::onCellChanged);
    connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (row > 0 && column > 0)
            pick();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &TCharTableDialog::pick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setCharFont(QString());
    KeepOnScreen(this);
}

void TCharTableDialog::fillGrid()
{
    const QPalette pal = palette();
    CharGrid->setItem(0, 0, headerItem(QString(), pal));
    for (int i = 0; i < 16; ++i) {
        CharGrid->setItem(0, i + 1, headerItem(hexByte(i), pal));
        CharGrid->setItem(i + 1, 0, headerItem(hexByte(i * 16), pal));
    }
    for (int code = 0; code < 256; ++code) {
        // Control characters get an empty cell that can still be selected, since the code comes
        // from the item's data and not from its text.
        auto *item = new QTableWidgetItem(isPrintable(code) ? QString(QChar(code)) : QString());
        item->setTextAlignment(Qt::AlignCenter);
        item->setData(Qt::UserRole, code);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The + 1 skips the headers: code 65 lands in row 5, column 2, under the headers "40" and
        // "01".
        CharGrid->setItem(code / 16 + 1, code % 16 + 1, item);
    }
}

void TCharTableDialog::setCharFont(const QString &fontName)
{
    QFont cells = font();
    if (!fontName.isEmpty())
        cells.setFamily(fontName);
    CharGrid->setFont(cells);
    const QFontMetrics fm(cells);
    // One side length for rows and columns keeps the cells square, wide enough for two of the
    // letter W and as high as a text line.
    const int side = std::max(fm.height(), fm.horizontalAdvance(u"WW"_s)) + ScaledPixels(8, this);
    for (int i = 0; i < kGridSize; ++i) {
        CharGrid->setColumnWidth(i, side);
        CharGrid->setRowHeight(i, side);
    }
    const int frame = 2 * CharGrid->frameWidth();
    // The scroll bars are off, so the grid must fit exactly: a side of 30 and a frame width of 1
    // give 17 * 30 + 2 = 512.
    CharGrid->setFixedSize(kGridSize * side + frame, kGridSize * side + frame);
}

int TCharTableDialog::selectedCode() const
{
    const QList<QTableWidgetItem *> items = CharGrid->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(Qt::UserRole).toInt();
}

void TCharTableDialog::selectCode(int code)
{
    if (code < 0 || code > 255)
        return;
    CharGrid->setCurrentCell(code / 16 + 1, code % 16 + 1);
}

void TCharTableDialog::onValueEdited(const QString &text)
{
    bool ok = false;
    // An emptied field doesn't convert, and the selection then stays where it was.
    const int code = text.toInt(&ok, 16);
    if (!ok)
        return;
    // The cell follows the text here, not the other way round.
    m_typing = true;
    // Without m_typing, a typed "4" would come back from onCellChanged as "04", and the
    // two-character limit would leave no room for the second digit.
    selectCode(code);
    m_typing = false;
}

void TCharTableDialog::onCellChanged()
{
    const int code = selectedCode();
    if (code >= 0 && !m_typing)
        leValue->setText(hexByte(code));
}

void TCharTableDialog::pick()
{
    if (selectedCode() >= 0)
        accept();
}

int SelectCharacter(QPoint pos, const QString &fontName)
{
    TCharTableDialog dialog(QApplication::activeWindow());
    dialog.setCharFont(fontName);
    dialog.adjustSize();
    PlaceWindowAt(&dialog, pos);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    // A chosen character 0 gives the caller the same result as Cancel.
    return std::max(dialog.selectedCode(), 0);
}

} // namespace relayon
