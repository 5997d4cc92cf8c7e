#include "ui/CheckMarkHint.h"

#include <QHelpEvent>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace relayon {

TCheckMarkHint::TCheckMarkHint(QListWidget *list, const QString &hint) : QObject(list), m_list(list), m_hint(hint)
{
    list->viewport()->installEventFilter(this);
}

bool TCheckMarkHint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || watched != m_list->viewport())
        return QObject::eventFilter(watched, event);
    const auto *help = static_cast<QHelpEvent *>(event);
    if (!onCheckMark(help->pos()))
        return QObject::eventFilter(watched, event);
    QToolTip::showText(help->globalPos(), m_hint, m_list->viewport());
    return true;
}

bool TCheckMarkHint::onCheckMark(const QPoint &pos) const
{
    const QListWidgetItem *item = m_list->itemAt(pos);
    if (!item || !(item->flags() & Qt::ItemIsUserCheckable))
        return false;
    QStyleOptionViewItem option;
    option.initFrom(m_list);
    option.rect = m_list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    const QRect mark = m_list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, m_list);
    // The margin the style leaves around the mark belongs to it too.
    return mark.adjusted(-3, -3, 3, 3).contains(pos);
}

} // namespace relayon
