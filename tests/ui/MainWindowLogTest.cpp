// Where the window's runs write their log.

#include "MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class MainWindowLog : public MainWindowTest {};

} // namespace

// A task saved during the session logs beside its file, as one opened at
// start does; only a task without a file logs to the settings folder.
TEST_F(MainWindowLog, GoesBesideTheTaskOnceItHasAFile)
{
    openWindow();
    // Named, but not there yet: the run starts, logs and ends at once.
    typeInto(form->edExeFile, root + u"/build/App.exe"_s);
    typeInto(form->edSetupFile, root + u"/build/Setup.exe"_s);
    QString text;
    modals.then(Answer(QMessageBox::Ok, &text)); // no exe file there
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_TRUE(QFileInfo::exists(root + u"/config/relayon.log"_s)) << text.toStdString();

    const QString file = root + u"/tasks/fresh.rlt"_s;
    QDir().mkpath(root + u"/tasks"_s);
    modals.then(ChooseFiles({file}));
    click(form->btnSaveAs);
    expectScriptDone();
    ASSERT_TRUE(QFileInfo::exists(file));
    QFile::remove(root + u"/config/relayon.log"_s);

    modals.then(Answer(QMessageBox::Ok));
    click(form->btnCopy);
    expectScriptDone();
    EXPECT_TRUE(QFileInfo::exists(root + u"/tasks/fresh.log"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/config/relayon.log"_s));
}
