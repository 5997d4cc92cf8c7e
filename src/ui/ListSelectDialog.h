#pragma once

#include <QFrame>
#include <QPoint>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

class QListWidget;

namespace relayon {

// A borderless pop-up list. A click on an entry hands the entry's object to
// the select callback and closes the list; losing the focus closes it too.
class TListSelectDialog : public QFrame {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(const QVariant &object)>;

    explicit TListSelectDialog(QWidget *parent = nullptr);

    // Replaces the entries (without objects) and selects `AIndex`.
    void Assign(const QStringList &AItems, int AIndex = -1);
    void AddItem(const QString &text, const QVariant &object = {});
    void Clear();
    int count() const;

    void setSorted(bool sorted);
    // Minimum client width (FWidth).
    void setMinWidth(int width) { m_minWidth = width; }
    void setOnSelect(SelectHandler handler) { m_onSelect = std::move(handler); }

    // Sizes the list to its entries (at most `AHeight` high when that is
    // given and smaller) and shows it at `APos` without blocking. An empty
    // list is not shown.
    void ShowList(QPoint APos, int AHeight = 0);

    QListWidget *lbSelect = nullptr;

private:
    void choose(int row);

    int m_minWidth = 0;
    SelectHandler m_onSelect;
};

} // namespace relayon
