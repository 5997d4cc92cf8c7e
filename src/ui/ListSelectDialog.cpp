/*
 * Shows a pop-up list and passes the object of the chosen entry to a callback. Entries are filled
 * in with Assign or AddItem, then ShowList works out the size from them and shows the window
 * without blocking. A click or an activation ends in choose, which calls the handler and closes
 * the list.
 */
#include "ui/ListSelectDialog.h"

#include "ui/WindowPlacement.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace relayon {
namespace {

constexpr int kItemHeight = 17;

} // namespace

TListSelectDialog::TListSelectDialog(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::Box);
    lbSelect = new QListWidget(this);
    lbSelect->setFrameShape(QFrame::NoFrame);
    lbSelect->setUniformItemSizes(true);
    lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbSelect->setMinimumSize(1, 1); // the size comes from ShowList alone
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbSelect);
    connect(lbSelect, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(lbSelect->row(item)); });
    // Activation covers the keyboard, where Enter picks the current row.
    connect(lbSelect, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { choose(lbSelect->row(item)); });
}

void TListSelectDialog::Assign(const QStringList &AItems, int AIndex)
{
    Clear();
    for (const QString &text : AItems)
        AddItem(text);
    // An index outside the list selects nothing. With sorting on, it counts rows in sorted order,
    // not in the order of AItems.
    if (AIndex >= 0 && AIndex < count())
        lbSelect->setCurrentRow(AIndex);
}

void TListSelectDialog::AddItem(const QString &text, const QVariant &object)
{
    auto *item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, object);
    // The fixed row height must match the one ShowList multiplies by the entry count.
    item->setSizeHint(QSize(0, ScaledPixels(kItemHeight, this)));
    lbSelect->addItem(item);
}

void TListSelectDialog::Clear()
{
    lbSelect->clear();
}

int TListSelectDialog::count() const
{
    return lbSelect->count();
}

void TListSelectDialog::setSorted(bool sorted)
{
    // Enabling sorting places later entries in order; those already in the list need the explicit
    // sort.
    lbSelect->setSortingEnabled(sorted);
    if (sorted)
        lbSelect->sortItems();
}

void TListSelectDialog::ShowList(QPoint APos, int AHeight)
{
    if (count() == 0)
        return;
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, lbSelect->fontMetrics().horizontalAdvance(lbSelect->item(i)->text()));
    // Unscaled with a minimum of 100, a widest text of 80 gives 91 and the width stays 100, while
    // 95 gives 106 and the width becomes 117.
    const int width = widest + ScaledPixels(11, this) < m_minWidth ? m_minWidth
                                                                      : widest + ScaledPixels(22, this);
    const int itemHeight = ScaledPixels(kItemHeight, this);
    // Ten unscaled rows take 170 + 6 = 176 pixels; an AHeight of 100 cuts that to 100 and the list
    // scrolls.
    const int height = AHeight > 0 && AHeight < itemHeight * count()
                           ? AHeight
                           : itemHeight * count() + ScaledPixels(6, this);
    resize(width, height);
    PlaceWindowAt(this, APos);
    show();
    lbSelect->setFocus();
}

void TListSelectDialog::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    // Copied before the callback, so the handler may change the entries. The list itself must
    // survive the handler, because close follows.
    const QVariant object = lbSelect->item(row)->data(Qt::UserRole);
    if (m_onSelect)
        m_onSelect(object);
    close();
}

} // namespace relayon
