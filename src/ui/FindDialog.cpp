#include "ui/FindDialog.h"

#include "platform/Translate.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

TFindDialog::TFindDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"FindDialog"_s);
    setWindowTitle(txd("Find"));

    auto *label = new QLabel(txd("Fi&nd what:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(u"FindText"_s);
    label->setBuddy(m_text);
    m_wholeWord = new QCheckBox(txd("Match &whole word only"), this);
    m_matchCase = new QCheckBox(txd("Match &case"), this);

    auto *direction = new QGroupBox(txd("Di&rection"), this);
    m_up = new QRadioButton(txd("&Up"), direction);
    m_down = new QRadioButton(txd("&Down"), direction);
    m_down->setChecked(true);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);

    m_findButton = new QPushButton(txd("&Find Next"), this);
    m_findButton->setObjectName(u"FindNextButton"_s);
    m_findButton->setDefault(true);
    auto *cancel = new QPushButton(txd("Cancel"), this);
    connect(m_findButton, &QPushButton::clicked, this, &TFindDialog::findNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *options = new QVBoxLayout;
    options->addStretch(1);
    options->addWidget(m_wholeWord);
    options->addWidget(m_matchCase);

    auto *grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1, 1, 2);
    grid->addWidget(m_findButton, 0, 3);
    grid->addLayout(options, 1, 0, 1, 2);
    grid->addWidget(direction, 1, 2);
    grid->addWidget(cancel, 1, 3, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    m_text->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
    KeepOnScreen(this);
}

QString TFindDialog::findText() const
{
    return m_text->text();
}

void TFindDialog::setFindText(const QString &text)
{
    m_text->setText(text);
}

bool TFindDialog::down() const
{
    return m_down->isChecked();
}

void TFindDialog::setDown(bool down)
{
    (down ? m_down : m_up)->setChecked(true);
}

bool TFindDialog::matchCase() const
{
    return m_matchCase->isChecked();
}

void TFindDialog::setMatchCase(bool on)
{
    m_matchCase->setChecked(on);
}

bool TFindDialog::wholeWord() const
{
    return m_wholeWord->isChecked();
}

void TFindDialog::setWholeWord(bool on)
{
    m_wholeWord->setChecked(on);
}

QTextDocument::FindFlags TFindDialog::findFlags() const
{
    // Empty flags mean a forward search that ignores case and also matches parts of words; each
    // option adds its flag. Up with "Match case" ticked gives FindBackward | FindCaseSensitively.
    QTextDocument::FindFlags flags;
    if (!down())
        flags |= QTextDocument::FindBackward;
    if (matchCase())
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord())
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

} // namespace relayon
