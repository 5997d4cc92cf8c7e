// What the main window keeps from one session to the next, where its
// choosers and messages open, and how it writes dates in the chosen
// language.

#include "MainWindowFixture.h"

#include "app/Language.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

// The second start gets no language argument, so the "de" found at the end can only come from what
// the first session left behind.
TEST_F(MainWindowTest, PlaceSizeAndLanguageOfTheWindowAreKept)
{
    openWindow({u"-lang:de"_s});
    form->resize(760, 500);
    form->move(10, 30);
    closeWindow();

    openWindow();
    // Both differ from the values a fresh window is opened with only if closing stored them, so
    // the window must be closed before it is opened again.
    EXPECT_EQ(form->pos(), QPoint(10, 30));
    EXPECT_EQ(form->size(), QSize(760, 500));
    const TStartup next = startup({});
    EXPECT_EQ(ChooseLanguage(next.cmd, next.paths, QDir::currentPath()), u"de"_s);
}

// A chooser opens where the field's file is; with an empty field, in the
// folder of the task.
TEST_F(MainWindowTest, FileChoosersStartAtTheFieldsFileElseTheTasksFolder)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.VersionFile.clear();
    openWindow({saveTask(task, u"a.rlt"_s)});
    expectScriptDone();
    QString exeFolder, setupFolder;
    modals.then(CheckFileDialog([&](QFileDialog *d) { exeFolder = d->directory().absolutePath(); }, {}))
        .then(CheckFileDialog([&](QFileDialog *d) { setupFolder = d->directory().absolutePath(); }, {}));
    click(form->btnExeFile);
    click(form->btnSetup);
    expectScriptDone();
    EXPECT_EQ(exeFolder, root + u"/tasks"_s);
    EXPECT_EQ(setupFolder, root + u"/build"_s);
}

TEST_F(MainWindowTest, ServerDetailsLookReadOnly)
{
    openWindow();
    form->PageControl->setCurrentIndex(TMainForm::tsFtp);
    // The window's own background serves as the reference, so the test holds under whatever
    // palette the platform supplies.
    const QColor window = form->palette().color(QPalette::Window);
    for (const QLineEdit *edit : {form->edServer, form->edPort, form->edDir, form->edUser}) {
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
        EXPECT_EQ(edit->palette().color(QPalette::Base), window) << edit->objectName().toStdString();
    }
    // Without this counter-check, a palette whose base and window colours are equal would let the
    // loop above pass for nothing.
    EXPECT_NE(form->edExeFile->palette().color(QPalette::Base), window) << "an input field stays white";
}

TEST_F(MainWindowTest, AMessageOpensCentredOverTheWindow)
{
    makeReleaseTree();
    const QString bare = root + u"/build/nofileversion64.exe"_s;
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/nofileversion64.exe"), bare));
    openWindow();
    form->move(0, 0);
    form->activateWindow();
    // Activation is asynchronous, so the test waits for it before the click that leads to the
    // message.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QPoint boxCentre;
    modals.then(ChooseFiles({bare})).then([&](QWidget *window) {
        // The geometry has to be taken before the answer closes the box.
        boxCentre = window->frameGeometry().center();
        Answer(QMessageBox::Ok)(window);
    });
    click(form->btnExeFile);
    expectScriptDone();
    const QPoint offset = boxCentre - form->frameGeometry().center();
    // The length is |x| + |y|, so an offset of (1, -1) passes and (2, 1) fails; halving odd sizes
    // may cost a pixel.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << ", " << offset.y();
}

// Qt writes them as the system's locale does; here they follow German.
TEST_F(MainWindowTest, TheFileChooserWritesDatesInTheChosenLanguage)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    makeReleaseTree();
    ActivateLanguage(u"de"_s, catalogs);
    openWindow({saveTask(releaseTask(), u"a.rlt"_s)});
    QString shown;
    modals.then(CheckFileDialog(
        [&](QFileDialog *dialog) {
            auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
            ASSERT_NE(view, nullptr);
            QAbstractItemModel *model = view->model();
            // Finds App.exe by name below the view's root and returns its cell in column 3, the
            // modification date in Qt's file system model; an unlisted file gives an invalid
            // index.
            const auto row = [&] {
                const QModelIndex parent = view->rootIndex();
                for (int r = 0; r < model->rowCount(parent); ++r)
                    if (model->index(r, 0, parent).data().toString() == u"App.exe"_s)
                        return model->index(r, 3, parent);
                return QModelIndex();
            };
            // The model fills in the background, so the row may be missing at first. Each poll
            // searches again instead of keeping an index.
            EXPECT_TRUE(QTest::qWaitFor([&] { return row().isValid(); }));
            shown = row().data().toString();
        },
        {}));
    click(form->btnExeFile);
    expectScriptDone();
    // The language outlasts the window, so English is put back for the tests that follow. The
    // comparison below names its German locale itself and does not depend on this.
    ActivateLanguage(u"en"_s, catalogs);
    const QDateTime modified = QFileInfo(root + u"/build/App.exe"_s).lastModified();
    EXPECT_EQ(shown, QLocale(QLocale::German).toString(modified, QLocale::ShortFormat));
}

} // namespace relayon::test
