#include "ui/InputTextDialog.h"

#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/CharTableDialog.h"
#include "ui/HistoryList.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

TInputTextDialog::TInputTextDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Edit text"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Descriptor = new QLabel(this);
    Descriptor->setTextFormat(Qt::PlainText);
    TextFeld = new QComboBox(this);
    TextFeld->setEditable(true);
    TextFeld->setInsertPolicy(QComboBox::NoInsert);
    TextFeld->setMinimumWidth(ScaledPixels(300, this));
    TextFeld->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Descriptor->setBuddy(TextFeld);

    CharTabBtn = new QPushButton(txd("&Character table"), this);
    CharTabBtn->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(txd("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(txd("Cancel"));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CharTabBtn);
    bottom->addStretch();
    bottom->addWidget(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Descriptor);
    layout->addWidget(TextFeld);
    layout->addSpacing(ScaledPixels(6, this));
    layout->addLayout(bottom);

    connect(CharTabBtn, &QPushButton::clicked, this, &TInputTextDialog::insertCharacter);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    KeepOnScreen(this);
}

QStringList TInputTextDialog::history() const
{
    return ComboItems(*TextFeld);
}

void TInputTextDialog::setHistory(const QStringList &entries)
{
    QStringList items = entries;
    // The flag is false until Execute sets it, so a list given before that goes in as it is and is
    // sorted later.
    if (m_sorted)
        items.sort(Qt::CaseInsensitive);
    SetComboItems(*TextFeld, items);
}

void TInputTextDialog::loadSettings(const TIniFile &ini, const QString &section)
{
    QStringList entries;
    // A false result leaves the present history alone instead of emptying it.
    if (LoadHistory(ini, section, DefaultHistoryPrefix(), false, TextFeld->maxVisibleItems(), entries))
        setHistory(entries);
}

void TInputTextDialog::saveSettings(TIniFile &ini, const QString &section) const
{
    SaveHistory(ini, section, DefaultHistoryPrefix(), false, TextFeld->maxVisibleItems(), history(), true);
}

void TInputTextDialog::fitToText(const QString &text)
{
    // With no scaling, a text 250 pixels wide wants 270 and the field keeps its 300, while one of
    // 400 raises the minimum to 420.
    const int wanted = TextFeld->fontMetrics().horizontalAdvance(text) + ScaledPixels(20, this);
    TextFeld->setMinimumWidth(std::max(ScaledPixels(300, this), wanted));
    adjustSize();
}

bool TInputTextDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &text,
                               bool sorted, const QString &AFontName, bool ShowTable)
{
    if (!Titel.isEmpty())
        setWindowTitle(Titel);
    m_sorted = sorted;
    // Refills the list from itself so that entries set earlier take the order just chosen. The
    // edit text is set further down, after the refill, so it has the last word on the field.
    setHistory(history());
    Descriptor->setText(Desc);
    Descriptor->setVisible(!Desc.isEmpty());
    if (!AFontName.isEmpty()) {
        QFont f = TextFeld->font();
        f.setFamily(AFontName);
        TextFeld->setFont(f);
    }
    CharTabBtn->setVisible(ShowTable);
    TextFeld->setEditText(text);
    TextFeld->lineEdit()->selectAll();
    TextFeld->setFocus();
    fitToText(text);
    PlaceWindowAt(this, APos);
    if (exec() != QDialog::Accepted)
        return false;
    text = TextFeld->currentText();
    AddToHistory(*TextFeld, text);
    if (m_sorted)
        setHistory(history());
    // The items have just changed, so the accepted text is put back into the field.
    TextFeld->setEditText(text);
    return true;
}

void TInputTextDialog::insertCharacter()
{
    const int code = SelectCharacter(TopRightPos(CharTabBtn), TextFeld->font().family());
    // A code of zero or less leaves the text as it was; otherwise the character goes at the end,
    // not at the cursor.
    if (code <= 0)
        return;
    TextFeld->setEditText(TextFeld->currentText() + QChar(code));
    TextFeld->setFocus();
}

bool InputText(QPoint APos, const QString &Titel, const QString &Desc, QString &text, bool sorted,
               QStringList *history, const QString &AFontName, bool ShowTable)
{
    TInputTextDialog dialog(QApplication::activeWindow());
    if (history)
        dialog.setHistory(*history);
    // Cancel returns before the history is copied, so both the text and the caller's list stay
    // unchanged.
    if (!dialog.Execute(APos, Titel, Desc, text, sorted, AFontName, ShowTable))
        return false;
    if (history)
        *history = dialog.history();
    return true;
}

} // namespace relayon
