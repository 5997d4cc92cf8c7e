#pragma once

#include <QDialog>
#include <QPoint>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace relayon {

// The characters 0 to 255 in a 16 x 16 grid with hexadecimal headers. A
// hexadecimal value typed into "Hex value:" selects its cell; a double click
// or "Select" picks the character.
class TCharTableDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCharTableDialog(QWidget *parent = nullptr);

    void setCharFont(const QString &fontName);
    // The code of the selected cell, -1 when none is selected.
    int selectedCode() const;
    void selectCode(int code);

    QTableWidget *CharGrid = nullptr;
    QLineEdit *leValue = nullptr;
    QPushButton *btnSelect = nullptr;

private:
    void fillGrid();
    void onValueEdited(const QString &text);
    void onCellChanged();
    void pick();

    bool m_typing = false;
};

// Shows the table at `pos` (centred for NoPosition) with the characters in
// `fontName` (the dialog font when empty): the chosen code, 0 for Cancel.
int SelectCharacter(QPoint pos, const QString &fontName);

} // namespace relayon
