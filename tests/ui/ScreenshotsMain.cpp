// Writes a PNG of every tab of the main window, with a filled example task,
// into <build>/screenshots/, so that its look can be checked by eye.

#include "MainWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "platform/Translate.h"
#include "ui/FtpDialog.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Adds picture taking and a filled task to the main window fixture, which supplies the window, the
// file tree and the queue of answers for modal windows used below.
class ScreenshotsMain : public MainWindowTest {
public:
    // A failed ASSERT leaves save() alone, not the calling test, so the caller still goes on to
    // its next picture.
    void save(QWidget *widget, const QString &name)
    {
        // Tab changes and resizes leave layout and paint events in the queue; they are handled
        // first so that the grab shows the finished window.
        QApplication::processEvents();
        // The path starts at the test binary, not at the current directory, so the pictures land
        // in the same place wherever the test is started.
        const QString folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(name + u".png"_s);
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }

    CopyTask exampleTask()
    {
        makeReleaseTree();
        CopyTask task = releaseTask();
        task.VersionLevel = 3;
        task.KeepVersion = 1;
        task.CreateMd5 = true;
        task.VersionInfoFile = root + u"/web/myapp"_s;
        // This list, TargetDirs and FtpTargets hold one entry with true and one with false, so
        // that both states occur in the example.
        task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}, {root + u"/docs/license.txt"_s, false}};
        task.TargetDirs = {{u"/srv/releases/myapp/"_s, true}, {u"/mnt/share/downloads/"_s, false}};
        TFtpSettings plain = TestServer(u"ftp.example.org"_s, 0);
        plain.FtpPar.Directory = u"pub/myapp"_s;
        TFtpSettings secure = TestServer(u"files.example.net"_s, 1);
        secure.FtpPar.SecureMode = 2;
        secure.FtpPar.Passive = true;
        secure.FtpPar.Directory = u"releases"_s;
        task.FtpServers = {plain, secure};
        task.FtpTargets = {{{0, u"windows"_s}, true}, {{1, QString()}, false}};
        task.HtmlPages = {{root + u"/web/download.htt"_s, {0, u"www"_s}}, {root + u"/web/news.htt"_s, {1, QString()}}};
        return task;
    }
};

} // namespace

TEST_F(ScreenshotsMain, EveryTab)
{
    openWindow({saveTask(exampleTask(), u"myapp.rlt"_s)});
    const QStringList names{u"main-basic"_s, u"main-ftp"_s, u"main-files"_s, u"main-targets"_s, u"main-html"_s};
    // names[i] belongs to the tab with index i, so the list must follow the tab order; a further
    // tab gets no picture until it has a name here.
    for (int i = 0; i < names.size(); ++i) {
        form->PageControl->setCurrentIndex(i);
        if (i == TMainForm::tsFtp)
            form->lbFtpServer->setCurrentRow(1);
        if (i == TMainForm::tsFiles)
            form->lbFiles->setCurrentRow(0);
        save(form.get(), names[i]);
    }
    form->resize(900, 620);
    form->PageControl->setCurrentIndex(TMainForm::tsTargets);
    save(form.get(), u"main-targets-large"_s);

    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
    // At the smallest size the layout asks for, the label must still get the width its text needs.
    form->resize(form->minimumSizeHint());
    EXPECT_GE(form->laExeVersion->width(), form->laExeVersion->sizeHint().width()) << "the version is cut";
    save(form->PageControl->currentWidget(), u"main-exe-version"_s);
}

// German texts are longer: the windows must grow, not cut them.
TEST_F(ScreenshotsMain, EveryTabAndTheServerDialogInGerman)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    ActivateLanguage(u"de"_s, catalogs);
    // Without the catalog the pictures would show English under German names, so the test stops
    // here.
    ASSERT_EQ(ActiveLanguage(), u"de"_s);
    openWindow({saveTask(exampleTask(), u"myapp.rlt"_s)});
    const QStringList names{u"main-basic-de"_s, u"main-ftp-de"_s, u"main-files-de"_s, u"main-targets-de"_s,
                            u"main-html-de"_s};
    for (int i = 0; i < names.size(); ++i) {
        form->PageControl->setCurrentIndex(i);
        save(form.get(), names[i]);
    }
    // The ampersands mark shortcut letters; both sides lose them so that the words alone are
    // compared.
    EXPECT_EQ(form->PageControl->tabText(TMainForm::tsFiles).remove(u'&'), tx("F&iles").remove(u'&'));
    form->PageControl->setCurrentIndex(TMainForm::tsBasic);
    form->resize(form->minimumSizeHint());
    EXPECT_EQ(form->laExeVersion->text(), u"Version 4.7.3.12, Setup-Name: Setup-4.7.03.exe"_s);
    EXPECT_GE(form->laExeVersion->width(), form->laExeVersion->sizeHint().width()) << "the version is cut";
    save(form->PageControl->currentWidget(), u"main-exe-version-de"_s);

    TFtpDialog dialog;
    TFtpParams par = TestServer(u"ftp.example.org"_s, 0).FtpPar;
    // Execute blocks until the dialog closes, so the answer that takes the picture and rejects
    // must be queued first.
    modals.then([this](QWidget *window) {
        save(window, u"ftp-connection-de"_s);
        static_cast<QDialog *>(window)->reject();
    });
    dialog.Execute(par, true, true, true);
    // The language belongs to the whole process, so later tests need English back.
    ActivateLanguage(u"en"_s, catalogs);
}
