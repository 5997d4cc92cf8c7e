#pragma once

#include <QDialog>
#include <QString>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace relayon {

// The non-modal search dialog of the text viewer: text, whole word, match
// case and direction. "Find next" asks the owner to search; the dialog
// stays open until closed.
class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget *parent = nullptr);

    QString findText() const;
    void setFindText(const QString &text);
    bool down() const;
    void setDown(bool down);
    bool matchCase() const;
    void setMatchCase(bool on);
    bool wholeWord() const;
    void setWholeWord(bool on);
    QTextDocument::FindFlags findFlags() const;

Q_SIGNALS:
    void findNext();

private:
    QLineEdit *m_text = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QRadioButton *m_up = nullptr;
    QRadioButton *m_down = nullptr;
    QPushButton *m_findButton = nullptr;
};

} // namespace relayon
