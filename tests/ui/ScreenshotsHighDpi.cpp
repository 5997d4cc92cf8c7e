// Writes PNGs of the server dialog and the main window at scale 2 on a
// 1600 x 1000 screen into <build>/screenshots/: the page scrolls, OK and
// Cancel stay in view.

#include "MainWindowFixture.h"
#include "testsupport/ScreenChild.h"

#include "tasks/FtpSettings.h"
#include "ui/FtpDialog.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

void save(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name + u".png"_s);
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

class ScreenshotsHighDpiChild : public MainWindowTest {};

} // namespace

TEST(ScreenshotsHighDpi, ServerDialogAndMainWindowAtScale2)
{
    RunOnScreen({1600, 1000, "2"}, "ScreenshotsHighDpiChild.*", u"en"_s);
}

TEST_F(ScreenshotsHighDpiChild, Pictures)
{
    if (ScreenCase().isEmpty())
        GTEST_SKIP() << "runs in the child process of ScreenshotsHighDpi";
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().height(), 500);
    openWindow();
    save(form.get(), u"main-window-scale2"_s);
    auto *dialog = form->findChild<TFtpDialog *>();
    ASSERT_NE(dialog, nullptr);
    for (const TServerProtocol protocol : {TServerProtocol::Ftp, TServerProtocol::Sftp}) {
        const QString name = protocol == TServerProtocol::Ftp ? u"server-dialog-scale2"_s
                                                               : u"server-dialog-sftp-scale2"_s;
        modals.then([&](QWidget *window) {
            save(window, name);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        TFtpParams par = NewFtpSettings(1).FtpPar;
        par.Protocol = protocol;
        par.Host = u"ftp.example.org"_s;
        par.Username = u"ann"_s;
        par.Directory = u"/pub/releases"_s;
        dialog->Execute(par, true, true, true);
    }
}

} // namespace relayon::test
