// The main window worked from the keyboard: Alt+letter reaches every
// button, tab and named field, in English and in German, and Esc takes a
// question back.

#include "MainWindowFixture.h"

#include "platform/Translate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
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

// The accelerators of what `window` shows now: the tabs, the buttons and
// check boxes with a caption, the group titles and the labels that name a
// field, all in one table, since Alt+letter reaches any of them. Radio
// buttons are reached through their group, pictures-only buttons through
// the tab order; a dialog's OK and Cancel answer Enter and Esc, so they
// need a letter only not to share one. With `everyCaption` false only
// clashes count. Each faulty caption is reported.
QStringList acceleratorFaults(const QWidget &window, bool everyCaption)
{
    QMap<QString, QString> owners; // key -> caption
    QStringList faults;
    const auto add = [&](const QString &caption, bool needsKey) {
        const QString key = QKeySequence::mnemonic(caption).toString().toLower();
        if (key.isEmpty()) {
            if (needsKey && everyCaption)
                faults << u"no accelerator: "_s + caption;
        } else if (owners.contains(key)) {
            faults << u"\""_s + caption + u"\" clashes with \""_s + owners[key] + u'"';
        } else {
            owners.insert(key, caption);
        }
    };
    for (const QTabWidget *tabs : window.findChildren<QTabWidget *>())
        if (tabs->isVisible())
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i), true);
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !qobject_cast<const QRadioButton *>(button)
            && !qobject_cast<const QToolButton *>(button) && !qobject_cast<const QTabBar *>(button->parent()))
            add(button->text(), !qobject_cast<const QDialogButtonBox *>(button->parent()));
    }
    for (const QGroupBox *group : window.findChildren<QGroupBox *>())
        if (group->isVisible() && !group->title().isEmpty())
            add(group->title(), true);
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible() && label->buddy())
            add(label->text(), true);
    return faults;
}

// What `window` shows on each tab of each of its tab widgets.
void expectOwnAccelerators(QWidget &window, bool everyCaption, const std::string &where)
{
    QApplication::processEvents();
    EXPECT_EQ(acceleratorFaults(window, everyCaption).join(u'\n').toStdString(), "") << where;
    for (QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(acceleratorFaults(window, everyCaption).join(u'\n').toStdString(), "")
                << where << ", tab " << tabs->tabText(page).toStdString();
        }
        tabs->setCurrentIndex(shown);
    }
}

} // namespace

// The main window and every dialog it owns, each as it shows. In the main
// window every caption has its letter; in the dialogs no two share one.
TEST_F(MainWindowTest, EveryWindowHasItsOwnAcceleratorsInEnglishAndGerman)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    for (const QString &language : {u"en"_s, u"de"_s}) {
        ActivateLanguage(language, catalogs);
        ASSERT_EQ(ActiveLanguage(), language);
        openWindow();
        expectOwnAccelerators(*form, true, language.toStdString() + ", main window");
        const QList<QDialog *> dialogs = form->findChildren<QDialog *>();
        EXPECT_GE(dialogs.size(), 6);
        for (QDialog *dialog : dialogs) {
            dialog->show();
            expectOwnAccelerators(*dialog, false, language.toStdString() + ", " + dialog->metaObject()->className());
            dialog->hide();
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
