// Writes a PNG of every window of the progress and viewer family into
// <build>/screenshots/, so that their look can be checked by eye.

#include "ui/FindDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"

#include "testsupport/GuiApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// Saves windows in two ways: save() for one that is already open, saveModal() for one whose call
// blocks until it is closed.
class ScreenshotsA : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApp();
        // Relative to the folder of the executable, so the pictures land in the same place
        // whatever the current directory is.
        folder = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    void save(QWidget *widget, const QString &name)
    {
        // Handles pending layout and paint events first, so that the picture shows the latest
        // state of the widget.
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(name + u".png"_s);
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }

    // Grabs the modal window that `open` shows, then closes it with `key`.
    void saveModal(const QString &name, const std::function<void()> &open, Qt::Key key = Qt::Key_Escape)
    {
        // Queued before open() blocks, and run by the event loop of the modal window. The name and
        // key are copied into the lambda; `open` isn't needed there.
        QTimer::singleShot(50, [this, name, key] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr) << name.toStdString();
            save(modal, name);
            QTest::keyClick(modal, key);
        });
        // Returns once the key press from the timer has closed the window.
        open();
    }

    // Target of the pictures, set in SetUp() before a test can save.
    QString folder;
};

} // namespace

TEST_F(ScreenshotsA, TransferStatus)
{
    // Plays a whole run through the window, with a delete phase, a copy phase, a long path and an
    // error, so that the picture shows more than an empty list.
    TTransferStatus status;
    status.showWindow(u"Task: myapp"_s, u"ftp://ftp.example.org:21/pub/releases"_s, u"Copying to"_s);
    status.setDirectory(u"/pub/releases/myapp/windows/installers/2024/"_s);
    status.startDelete();
    status.setStatus(u"Setup-4.6.exe"_s);
    status.startCopy();
    status.setStatus(u"/home/ann/projects/myapp/build/release/output/Setup-4.7.exe"_s);
    status.setStatus(u"Setup-4.7.sha256"_s);
    status.setError(u"==> Error: Setup-4.7.asc not found"_s);
    status.setStatus(u"Setup-4.7.exe"_s);
    // 3 MiB and 300 KiB of 7 MiB, about 47 percent, so the bar is caught partly filled.
    status.updateProgress(3 * 1024 * 1024 + 300 * 1024, 7 * 1024 * 1024);
    save(&status, u"transfer-status-running"_s);

    // closeWindow() brings up a modal result, so it needs the timer, unlike the running window
    // above.
    saveModal(u"transfer-status-result"_s, [&] { status.closeWindow(2, 5); }, Qt::Key_Return);
}

TEST_F(ScreenshotsA, MessageBoxes)
{
    // Escape closes each box here, and the answers are ignored because only the look matters.
    saveModal(u"message-confirm"_s, [] { ConfirmDialogPos(u"Remove selected FTP server from list?"_s, QPoint(100, 100)); });
    saveModal(u"message-error-titled"_s, [] {
        ErrorDialogPos(u"No version info found for:\r\n\"/home/ann/build/App.exe\""_s, QPoint(100, 100),
                       u"Select exe file with version info - Relayon"_s);
    });
    saveModal(u"message-info"_s, [] { InfoDialogPos(u"Relayon"_s, u"Relayon 0.1.0\r\nPublishes software releases."_s, QPoint(50, 50)); });
}

TEST_F(ScreenshotsA, TextViewer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"myapp.log"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The indented sections and the "==>" mark give the viewer the texts that `sectText` and
    // `errText` name further down.
    file.write("Starting copy process - 2024-10-01 12:00:00\r\n"
               "  Update version info\r\n"
               "    Version files updated to 4.7.3.12\r\n"
               "  Copy files\r\n"
               "    Destination directory: /srv/releases/myapp/\r\n"
               "      Setup-4.7.exe\r\n"
               "  ==> Error: Path not available: /mnt/share/\r\n"
               "Done\r\n");
    // Closing flushes the text to disk before the viewer opens the file by name.
    file.close();

    TShowTextDialog viewer;
    TShowTextRequest request;
    request.title = u"Relayon"_s;
    request.fileName = path;
    request.dlgType = stShow;
    request.buttons = sbOpen | sbErase | sbPrint | sbSearch;
    // This call returns while the viewer is still open, so save() can be used directly.
    viewer.execute(request);
    save(&viewer, u"text-viewer-log"_s);
    viewer.close();

    // Sets all eight low bits, in place of the four buttons combined above.
    request.buttons = TShowDlgButtons(0xFF);
    request.sectText = u"Copy"_s;
    request.errText = u"==>"_s;
    viewer.execute(request);
    save(&viewer, u"text-viewer-all-buttons"_s);

    // The find dialog is a child of the viewer and is owned by it, so it isn't deleted here.
    auto *find = viewer.findChild<TFindDialog *>();
    find->setFindText(u"Setup"_s);
    find->show();
    save(find, u"find-dialog"_s);
    find->close();

    // The click has to come before the lookup, as it is what makes the list visible.
    QTest::mouseClick(viewer.findChild<QToolButton *>(u"EncBtn"_s), Qt::LeftButton);
    auto *codePages = viewer.findChild<QWidget *>(u"CodePageList"_s);
    ASSERT_NE(codePages, nullptr);
    ASSERT_TRUE(codePages->isVisible());
    save(codePages, u"code-page-list"_s);
    codePages->close();
}
