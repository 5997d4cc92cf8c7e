#pragma once

#include <QDialog>
#include <QPoint>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace relayon {

class TIniFile;

// One line of text with a history of earlier entries and, on request, the
// character table.
class TInputTextDialog : public QDialog {
    Q_OBJECT
public:
    explicit TInputTextDialog(QWidget *parent = nullptr);

    // Placed at `APos` (centred for NoPosition); the caption is `Titel`
    // unless empty. On OK `text` receives the field's text, which also goes
    // to the top of the history.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &text,
                 bool sorted = false, const QString &AFontName = {}, bool ShowTable = false);

    QStringList history() const;
    void setHistory(const QStringList &entries);
    // The history in a settings section, keys "History0", "History1", ...
    void loadSettings(const TIniFile &ini, const QString &section);
    void saveSettings(TIniFile &ini, const QString &section) const;

    QLabel *Descriptor = nullptr;
    QComboBox *TextFeld = nullptr;
    QPushButton *CharTabBtn = nullptr;

private:
    void insertCharacter();
    void fitToText(const QString &text);

    bool m_sorted = false;
};

// Creates the dialog for one question; `history` (if given) is shown in the
// drop-down list and updated on OK.
bool InputText(QPoint APos, const QString &Titel, const QString &Desc, QString &text,
               bool sorted = false, QStringList *history = nullptr, const QString &AFontName = {},
               bool ShowTable = false);

} // namespace relayon
