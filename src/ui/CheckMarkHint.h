#pragma once

#include <QObject>
#include <QString>

class QListWidget;

namespace relayon {

// What a check mark of a list means, shown when the mouse rests on the
// mark itself; elsewhere on an entry its own hint (the full text) shows.
// The marks of the window's lists mean different things, and nothing on
// the mark tells a newcomer which.
class TCheckMarkHint : public QObject {
public:
    TCheckMarkHint(QListWidget *list, const QString &hint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onCheckMark(const class QPoint &pos) const;

    QListWidget *m_list;
    QString m_hint;
};

} // namespace relayon
