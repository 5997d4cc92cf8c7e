#pragma once

#include <QDialog>
#include <QPoint>
#include <QStringList>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace relayon {

// Edits a list of texts: remove entries, change their order and, when
// allowed, edit one.
class TEditHistListDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEditHistListDialog(QWidget *parent = nullptr);

    // Placed at `APos` (centred when a coordinate is negative). On OK
    // `HList` takes the edited list; with `AEdit`, `AIndex` becomes the
    // selected position, otherwise the new position of the entry selected
    // at the start (-1 when it was removed). Cancel changes nothing.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList,
                 bool ADelete, bool AEdit, int &AIndex);

    // Entries removed so far, in the order of removal.
    QStringList DelList;

    QLabel *lbDesc = nullptr;
    QListWidget *lbxStringList = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnEdit = nullptr;
    QGroupBox *gbMove = nullptr;
    QToolButton *UpBtn = nullptr;
    QToolButton *DownBtn = nullptr;

private:
    void fill(const QStringList &entries, int index);
    void removeSelected();
    void moveSelected(int step);
    void editSelected();
    QStringList entries() const;
    int newIndexOf(int originalIndex) const;
};

bool EditHistList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList,
                  bool ADelete, bool AEdit, int &AIndex);
// Deleting allowed, editing not, nothing preselected.
bool EditHistList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList);

} // namespace relayon
