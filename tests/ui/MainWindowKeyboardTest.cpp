// The main window worked from the keyboard: Alt+letter reaches every
// button, tab and named field, in English and in German, and Esc takes a
// question back.

#include "MainWindowFixture.h"

#include "platform/Translate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

// The accelerators of what the window shows now: the tabs, the buttons
// with a caption, the group titles and the labels that name a field.
// Radio buttons are reached through their group, pictures-only buttons
// through the tab order. Each faulty caption is reported.
QStringList acceleratorFaults(const TMainForm &form)
{
    QMap<QString, QString> owners; // key -> caption
    QStringList faults;
    const auto add = [&](const QString &caption) {
        const QString key = QKeySequence::mnemonic(caption).toString().toLower();
        if (key.isEmpty())
            faults << u"no accelerator: "_s + caption;
        else if (owners.contains(key))
            faults << u"\""_s + caption + u"\" clashes with \""_s + owners[key] + u'"';
        else
            owners.insert(key, caption);
    };
    for (int i = 0; i < form.PageControl->count(); ++i)
        add(form.PageControl->tabText(i));
    for (const QAbstractButton *button : form.findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !qobject_cast<const QRadioButton *>(button)
            && !qobject_cast<const QToolButton *>(button) && !qobject_cast<const QTabBar *>(button->parent()))
            add(button->text());
    }
    for (const QGroupBox *group : form.findChildren<QGroupBox *>())
        if (group->isVisible())
            add(group->title());
    for (const QLabel *label : form.findChildren<QLabel *>())
        if (label->isVisible() && label->buddy())
            add(label->text());
    return faults;
}

} // namespace

TEST_F(MainWindowTest, EveryTabHasItsOwnAcceleratorsInEnglishAndGerman)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    for (const QString &language : {u"en"_s, u"de"_s}) {
        ActivateLanguage(language, catalogs);
        ASSERT_EQ(ActiveLanguage(), language);
        openWindow();
        for (int page = 0; page < form->PageControl->count(); ++page) {
            form->PageControl->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(acceleratorFaults(*form).join(u'\n').toStdString(), "")
                << language.toStdString() << ", tab " << form->PageControl->tabText(page).toStdString();
        }
        closeWindow();
    }
    ActivateLanguage(u"en"_s, catalogs);
}

// Alt+letter reaches the field, not the text of the field that has focus.
TEST_F(MainWindowTest, AnAcceleratorMovesTheFocusToItsField)
{
    openWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->edExeFile->setFocus();
    QTest::keyClick(form->edExeFile, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(form->edExeFile->text(), QString());
    EXPECT_TRUE(form->edProjPrefix->hasFocus());
}

// Esc on "Save modified task?" is Cancel: the window and the task stay.
TEST_F(MainWindowTest, TheSaveQuestionCanBeTakenBack)
{
    openWindow();
    typeInto(form->edProjPrefix, u"myapp"_s);
    ASSERT_TRUE(form->task().isModified());

    QString question;
    modals.then([&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        ASSERT_NE(box, nullptr);
        question = box->text();
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form->close();
    expectScriptDone();
    EXPECT_EQ(question, u"Save modified task?"_s);
    EXPECT_TRUE(form->isVisible());

    modals.then(Answer(QMessageBox::Cancel));
    click(form->btnNew);
    expectScriptDone();
    EXPECT_EQ(form->edProjPrefix->text(), u"myapp"_s) << "New was taken back";

    modals.then(Answer(QMessageBox::No));
    closeWindow();
    expectScriptDone();
}

} // namespace relayon::test
