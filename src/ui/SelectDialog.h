#pragma once

#include "ui/MessageDialogs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace relayon {

// What the choice dialog shows. `preselect`: its low byte is the index of
// the button that gets the focus (the cancel button when negative or past
// the buttons); bit 8 checks the option box.
struct TSelectRequest {
    QString title;
    QString caption;
    TMsgDlgType type = TMsgDlgType::Confirmation;
    bool boldCaption = false;
    QStringList buttons;
    QString optionText;   // no option box when empty
    int buttonWidth = 0;  // pixels at 96 dpi; 0 means 105
    int preselect = -1;
    QString cancelText;   // "Cancel" when empty
};

inline constexpr int kSelectOptionChecked = 256;

// A question with buttons made at run time, the last of them a cancel
// button. It stays on top and is centred on the screen.
class TSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDialog(const TSelectRequest &request, QWidget *parent = nullptr);

    // The index of the button pressed, plus kSelectOptionChecked when the
    // option box is checked; -1 for the cancel button or Esc.
    int choice() const { return m_choice; }

    QLabel *stCaption = nullptr;
    QLabel *imgIcon = nullptr;
    QCheckBox *cbOption = nullptr;
    QList<QPushButton *> buttons; // the cancel button last

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildButtons(const TSelectRequest &request, QGridLayout *grid);
    void choose(int index);

    int m_choice = -1;
};

// Shows the dialog modally and returns TSelectDialog::choice().
int SelectOption(const TSelectRequest &request);

} // namespace relayon
