#include "ui/EditHistListDialog.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "ui/InputTextDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Each entry remembers where it stood when the dialog opened.
constexpr int kOriginalIndexRole = Qt::UserRole;

QToolButton *arrowButton(Qt::ArrowType arrow, const QString &hint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setToolTip(hint);
    button->setAutoRaise(false);
    return button;
}

} // namespace

TEditHistListDialog::TEditHistListDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Edit list entries"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lbDesc = new QLabel(this);
    lbDesc->setTextFormat(Qt::PlainText);
    lbDesc->setWordWrap(true);
    lbxStringList = new QListWidget(this);
    lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxStringList->setMinimumSize(ScaledPixels(320, this), ScaledPixels(200, this));

    btnDelete = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), txd("&Remove"), this);
    btnDelete->setToolTip(txd("Remove item"));
    btnEdit = new QPushButton(txd("&Edit"), this);
    btnEdit->setToolTip(txd("Edit item"));

    gbMove = new QGroupBox(txd("&Move entry"), this);
    UpBtn = arrowButton(Qt::UpArrow, txd("Move item up"), gbMove);
    DownBtn = arrowButton(Qt::DownArrow, txd("Move item down"), gbMove);
    auto *moveLayout = new QHBoxLayout(gbMove);
    moveLayout->addStretch();
    moveLayout->addWidget(UpBtn);
    moveLayout->addWidget(DownBtn);
    moveLayout->addStretch();

    auto *side = new QVBoxLayout;
    side->addWidget(btnDelete);
    side->addWidget(btnEdit);
    side->addWidget(gbMove);
    side->addStretch();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(txd("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(txd("Cancel"));

    auto *middle = new QHBoxLayout;
    middle->addWidget(lbxStringList, 1);
    middle->addLayout(side);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbDesc);
    layout->addLayout(middle, 1);
    layout->addWidget(buttons);

    ScaleButtonPictures(this, 96, qRound(screen()->logicalDotsPerInch()));

    connect(btnDelete, &QPushButton::clicked, this, &TEditHistListDialog::removeSelected);
    connect(btnEdit, &QPushButton::clicked, this, &TEditHistListDialog::editSelected);
    connect(UpBtn, &QToolButton::clicked, this, [this] { moveSelected(-1); });
    connect(DownBtn, &QToolButton::clicked, this, [this] { moveSelected(1); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    KeepOnScreen(this);
}

void TEditHistListDialog::fill(const QStringList &list, int index)
{
    lbxStringList->clear();
    for (int i = 0; i < list.size(); ++i) {
        auto *item = new QListWidgetItem(list[i], lbxStringList);
        // Texts may repeat in the incoming list, so the position and not the text identifies an
        // entry later.
        item->setData(kOriginalIndexRole, i);
    }
    // An index outside the list, such as -1, leaves no row chosen.
    if (index >= 0 && index < lbxStringList->count())
        lbxStringList->setCurrentRow(index);
}

QStringList TEditHistListDialog::entries() const
{
    QStringList list;
    for (int i = 0; i < lbxStringList->count(); ++i)
        list << lbxStringList->item(i)->text();
    return list;
}

int TEditHistListDialog::newIndexOf(int originalIndex) const
{
    for (int i = 0; i < lbxStringList->count(); ++i)
        if (lbxStringList->item(i)->data(kOriginalIndexRole).toInt() == originalIndex)
            return i;
    // No item carries the number any more, so the entry was removed.
    return -1;
}

bool TEditHistListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                  QStringList &HList, bool ADelete, bool AEdit, int &AIndex)
{
    if (!Titel.isEmpty())
        setWindowTitle(Titel);
    lbDesc->setText(Desc);
    lbDesc->setVisible(!Desc.isEmpty());
    btnDelete->setVisible(ADelete);
    btnEdit->setVisible(AEdit);
    DelList.clear();
    // An index that doesn't fit the incoming list becomes -1, for nothing preselected.
    const int startIndex = AIndex >= 0 && AIndex < HList.size() ? AIndex : -1;
    fill(HList, startIndex);
    adjustSize();
    PlaceWindowAt(this, APos);
    if (exec() != QDialog::Accepted)
        return false;
    HList = entries();
    // Example without editing: the list A, B, C opens at index 2 and C is moved up once, so
    // newIndexOf(2) finds it in row 1. With editing, the row current at the end counts, whichever
    // entry it is.
    AIndex = AEdit ? lbxStringList->currentRow() : startIndex < 0 ? -1 : newIndexOf(startIndex);
    return true;
}

void TEditHistListDialog::removeSelected()
{
    QList<int> rows;
    for (const QListWidgetItem *item : lbxStringList->selectedItems())
        rows << lbxStringList->row(item);
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    // Removing from the back keeps the remaining row numbers valid. Prepending turns the order
    // round again: with rows 1 and 3 selected, row 3 is taken first, yet the text of row 1 ends up
    // before it in DelList.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        std::unique_ptr<QListWidgetItem> item(lbxStringList->takeItem(*it));
        DelList.prepend(item->text());
    }
    // The selection goes to the entry that moved into the first gap, or to the new last one:
    // removing row 4 of five entries leaves four and selects row 3. An emptied list selects
    // nothing.
    const int count = lbxStringList->count();
    if (count > 0)
        lbxStringList->setCurrentRow(std::min(rows.first(), count - 1));
}

void TEditHistListDialog::moveSelected(int step)
{
    const int count = lbxStringList->count();
    if (count < 2)
        return;
    // Walk towards the edge the entries move to, so that a selected block
    // touching that edge stays where it is.
    const int first = step < 0 ? 1 : count - 2;
    const int last = step < 0 ? count : -1;
    // Moving up visits rows 1 to count - 1, moving down rows count - 2 to 0, so each neighbour has
    // had its own turn before it is tested. With B and C selected in A, B, C, a move up gives B,
    // A, C at row 1 and B, C, A at row 2.
    for (int i = first; i != last; i -= step) {
        QListWidgetItem *item = lbxStringList->item(i);
        QListWidgetItem *neighbour = lbxStringList->item(i + step);
        // A selected neighbour at this point is stuck at the edge, and swapping with it would only
        // reorder the block.
        if (!item->isSelected() || neighbour->isSelected())
            continue;
        // Read before takeItem, which shifts the current row when it removes that item.
        const int current = lbxStringList->currentRow();
        // takeItem hands the item over to the caller and insertItem gives it back to the list, so
        // the pointer is released after the insertion to avoid a double delete.
        std::unique_ptr<QListWidgetItem> taken(lbxStringList->takeItem(i));
        lbxStringList->insertItem(i + step, taken.get());
        QListWidgetItem *moved = taken.release();
        // An item loses its selection when it leaves the list; without this a second click on the
        // arrow would not move it.
        moved->setSelected(true);
        // NoUpdate makes the item current without touching the selection, which may span several
        // entries.
        if (current == i)
            lbxStringList->setCurrentItem(moved, QItemSelectionModel::NoUpdate);
    }
}

void TEditHistListDialog::editSelected()
{
    // Several entries can be selected, but the edit applies to the current one.
    QListWidgetItem *item = lbxStringList->currentItem();
    if (!item)
        return;
    QString text = item->text();
    if (!InputText(BottomLeftPos(btnEdit), txd("Edit item"), lbDesc->text(), text))
        return;
    // The item itself is left out of the comparison, so confirming an unchanged text is no
    // duplicate. The comparison is case-sensitive, and a duplicate drops the typed text and keeps
    // the old entry.
    for (int i = 0; i < lbxStringList->count(); ++i) {
        if (lbxStringList->item(i) != item && lbxStringList->item(i)->text() == text) {
            ErrorDialog(SafeFormat(txd("Item \"%s\" already exists!"), {text}));
            return;
        }
    }
    item->setText(text);
}

bool EditHistList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList,
                  bool ADelete, bool AEdit, int &AIndex)
{
    TEditHistListDialog dialog(QApplication::activeWindow());
    return dialog.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
}

bool EditHistList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList)
{
    int index = -1;
    return EditHistList(APos, Titel, Desc, HList, true, false, index);
}

} // namespace relayon
