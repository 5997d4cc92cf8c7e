// A new user's first task: where the choosers start, what the window says
// about a path that names nothing or a field left empty, the hints on what
// cannot be guessed, and the title that tells an unsaved task.

#include "MainWindowFixture.h"

#include "platform/Translate.h"
#include "ui/TransferStatus.h"
#include "testsupport/TestFiles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

bool warningShown(const TMainForm &form, const char *name)
{
    const auto *label = form.findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisible();
}

// The title as the window manager shows it.
QString shownTitle(const TMainForm &form)
{
    return form.windowHandle() ? form.windowHandle()->title() : QString();
}

// Whether the title shows the mark `marked` once the program has waited
// for the user, as an event loop does (processing events alone never
// waits).
bool titleMarked(const TMainForm &form, bool marked)
{
    QEventLoop idle;
    QTimer::singleShot(50, &idle, &QEventLoop::quit);
    idle.exec();
    return shownTitle(form).endsWith(u'*') == marked;
}

// The hint that shows when the mouse rests at `pos` of the list.
QString hintAt(QListWidget *list, const QPoint &pos)
{
    QToolTip::hideText();
    QApplication::processEvents();
    QHelpEvent event(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &event);
    QApplication::processEvents();
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QPoint checkMarkOf(QListWidget *list, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(list->item(row));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

// As the user types it, or deletes what the field holds.
void typeOrClear(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

} // namespace

// The setup is mostly built beside the exe: with no folder of its own the
// setup chooser starts where the exe was just chosen.
TEST_F(MainWindowTest, TheSetupChooserStartsBesideTheChosenExe)
{
    makeReleaseTree();
    openWindow();
    modals.then(ChooseFiles({root + u"/build/App.exe"_s}));
    click(form->btnExeFile);
    expectScriptDone();
    const struct {
        QString setup;
        QString folder;
    } cases[] = {
        {QString(), root + u"/build"_s},
        {root + u"/nowhere/Setup.exe"_s, root + u"/build"_s},
        {root + u"/docs/Setup.exe"_s, root + u"/docs"_s}, // a folder of its own
    };
    for (const auto &c : cases) {
        form->edSetupFile->setText(c.setup);
        QString folder;
        modals.then(CheckFileDialog([&](QFileDialog *d) { folder = d->directory().absolutePath(); }, {}));
        click(form->btnSetup);
        expectScriptDone();
        EXPECT_EQ(folder, c.folder) << c.setup.toStdString();
    }
    modals.then(Answer(QMessageBox::No));
}

// A path that names no file shows a warning under its field as it is
// typed, loaded or chosen; a relative path counts from the task's folder.
TEST_F(MainWindowTest, APathThatNamesNoFileIsMarkedUnderItsField)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.SetupFile = root + u"/build/NotBuiltYet.exe"_s;
    openWindow({saveTask(task, u"a.rlt"_s)});
    EXPECT_FALSE(warningShown(*form, "laExeMissing"));
    EXPECT_TRUE(warningShown(*form, "laSetupMissing")) << "as loaded";

    const struct {
        QLineEdit *edit;
        const char *warning;
    } fields[] = {{form->edExeFile, "laExeMissing"}, {form->edSetupFile, "laSetupMissing"}};
    const struct {
        QString text;
        bool warned;
    } paths[] = {
        {root + u"/build/App.exe"_s, false},
        {root + u"/build/Gone.exe"_s, true},
        {root + u"/build"_s, true}, // a folder is no file
        {u"../build/Setup.exe"_s, false},
        {u"build/Setup.exe"_s, true}, // not below the task's folder
        {QString(), false},           // empty: Start copy tells
    };
    for (const auto &field : fields) {
        for (const auto &path : paths) {
            typeOrClear(field.edit, path.text);
            EXPECT_EQ(warningShown(*form, field.warning), path.warned)
                << field.warning << " " << path.text.toStdString();
        }
    }
    const auto *label = form->findChild<QLabel *>(u"laSetupMissing"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), u"This file does not exist."_s);

    // A build makes the file while another window is in front.
    typeOrClear(form->edSetupFile, root + u"/build/NotBuiltYet.exe"_s);
    ASSERT_TRUE(warningShown(*form, "laSetupMissing"));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    WriteFileOrFail(root + u"/build/NotBuiltYet.exe"_s, "built");
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_FALSE(warningShown(*form, "laSetupMissing")) << "looked again on return";
    modals.then(Answer(QMessageBox::No));
}

// Start copy and Test configuration on a task that lacks its exe or setup
// say which fields to fill in, before any log or progress window, and put
// the cursor into the first of them.
TEST_F(MainWindowTest, StartCopyOnAnIncompleteTaskSaysWhatToFillIn)
{
    makeReleaseTree();
    const QString exeLine = u"- Original exe file with version info"_s;
    const QString setupLine = u"- Setup file"_s;
    const struct {
        bool exe, setup;
        QStringList lines;
        const char *focus;
    } cases[] = {
        {false, false, {exeLine, setupLine}, "edExeFile"},
        {true, false, {setupLine}, "edSetupFile"},
        {false, true, {exeLine}, "edExeFile"},
    };
    openWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const auto &c : cases) {
        typeOrClear(form->edExeFile, c.exe ? root + u"/build/App.exe"_s : QString());
        typeOrClear(form->edSetupFile, c.setup ? root + u"/build/Setup.exe"_s : QString());
        for (QPushButton *button : {form->btnCopy, form->btnTest}) {
            form->PageControl->setCurrentIndex(TMainForm::tsTargets);
            QString text;
            modals.then(Answer(QMessageBox::Ok, &text));
            click(button);
            expectScriptDone();
            EXPECT_EQ(text, (QStringList{u"Please fill in before a run:"_s} + c.lines).join(u'\n'));
            EXPECT_EQ(form->PageControl->currentIndex(), TMainForm::tsBasic);
            EXPECT_EQ(form->focusWidget() ? form->focusWidget()->objectName() : QString(),
                      QString::fromLatin1(c.focus));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(root + u"/config/relayon.log"_s)) << "no run started";
    EXPECT_FALSE(form->transferStatus()->isVisible());
    modals.then(Answer(QMessageBox::No));
}

// What a newcomer cannot guess has a hint, in English and German: the
// fields and groups of the Basic tab, and the check marks of the lists,
// whose meaning differs from list to list.
TEST_F(MainWindowTest, HintsExplainWhatANewcomerCannotGuess)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}};
    task.TargetDirs = {{root + u"/out"_s, false}};
    const QString file = saveTask(task, u"a.rlt"_s);
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    QMap<QString, QString> english;
    for (const QString &language : {u"en"_s, u"de"_s}) {
        ActivateLanguage(language, catalogs);
        openWindow({file});
        const QList<QWidget *> controls{form->edExeFile, form->edSetupFile, form->edProjPrefix, form->rgLevel,
                                        form->rgKeep};
        for (const QWidget *control : controls) {
            const QString hint = control->toolTip();
            EXPECT_FALSE(hint.isEmpty()) << control->objectName().toStdString();
            if (language == u"en"_s)
                english.insert(control->objectName(), hint);
            else
                EXPECT_NE(hint, english.value(control->objectName())) << "translated: " << hint.toStdString();
        }
        form->resize(800, 600);
        const struct {
            int page;
            QListWidget *list;
            QString mark;
        } lists[] = {
            {TMainForm::tsFiles, form->lbFiles, tx("Marked: copied with the project prefix before its name")},
            {TMainForm::tsTargets, form->lbDirs, tx("Marked: gets the version info files (.ver, .loc) too")},
        };
        for (const auto &l : lists) {
            form->PageControl->setCurrentIndex(l.page);
            QApplication::processEvents();
            ASSERT_EQ(l.list->count(), 1);
            EXPECT_EQ(hintAt(l.list, checkMarkOf(l.list, 0)), l.mark) << l.list->objectName().toStdString();
            if (language == u"en"_s)
                english.insert(l.list->objectName(), l.mark);
            else
                EXPECT_NE(l.mark, english.value(l.list->objectName())) << "translated: " << l.mark.toStdString();
            const QRect row = l.list->visualItemRect(l.list->item(0));
            EXPECT_EQ(hintAt(l.list, QPoint(row.right() - 10, row.center().y())), l.list->item(0)->text())
                << "the entry's own hint elsewhere";
        }
        closeWindow();
    }
    ActivateLanguage(u"en"_s, catalogs);
}

// The title marks a task with unsaved changes, whatever made them, and
// the mark goes with a save, a load and a new task.
TEST_F(MainWindowTest, TheTitleMarksAnUnsavedTask)
{
    makeReleaseTree();
    const QString file = saveTask(releaseTask(), u"a.rlt"_s);
    openWindow({file});
    EXPECT_FALSE(shownTitle(*form).contains(u'*')) << shownTitle(*form).toStdString();
    EXPECT_FALSE(shownTitle(*form).contains(u"[*]"_s));

    typeInto(form->edProjPrefix, u"other"_s);
    EXPECT_TRUE(titleMarked(*form, true)) << shownTitle(*form).toStdString();
    click(form->btnSave);
    EXPECT_TRUE(titleMarked(*form, false)) << shownTitle(*form).toStdString();

    // A list edit marks it as well.
    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    modals.then(ChooseFolder(root + u"/docs"_s));
    click(form->btnAddDirs);
    expectScriptDone();
    EXPECT_TRUE(titleMarked(*form, true)) << shownTitle(*form).toStdString();
    modals.then(Answer(QMessageBox::No));
    click(form->btnNew);
    expectScriptDone();
    EXPECT_TRUE(titleMarked(*form, false)) << shownTitle(*form).toStdString();

    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
    click(form->rgLevelItems->button(0));
    EXPECT_TRUE(titleMarked(*form, true)) << shownTitle(*form).toStdString();
    modals.then(Answer(QMessageBox::No)).then(ChooseFiles({file}));
    click(form->btnLoad);
    expectScriptDone();
    EXPECT_TRUE(titleMarked(*form, false)) << shownTitle(*form).toStdString();
    EXPECT_EQ(form->task().TaskName, file);
}

} // namespace relayon::test
