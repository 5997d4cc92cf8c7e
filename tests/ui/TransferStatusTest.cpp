#include "ui/MinimizeName.h"
#include "ui/TransferStatus.h"
#include "ui/WindowHost.h"

#include "engine/ReleaseRun.h"
#include "tasks/IniFile.h"
#include "testsupport/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QCursor>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// Owns the window under test and the values captured while it is modal. The application object
// must exist before any widget is constructed, so SetUp creates the window instead of a member
// initializer.
class TransferStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApp();
        status = std::make_unique<TTransferStatus>();
        status->showWindow(u"Task: demo"_s, u"ftp://example.org/pub"_s, u"Copy files"_s);
    }

    // findChild returns null for an unknown object name and the tests use the result unchecked, so
    // renaming a child widget in the window means renaming it here too.
    QLabel *label(const char *name) const { return status->findChild<QLabel *>(QString::fromLatin1(name)); }
    QProgressBar *bar() const { return status->findChild<QProgressBar *>(u"pbTransfer"_s); }
    QPushButton *button() const { return status->findChild<QPushButton *>(u"Button"_s); }
    QStringList lines() const
    {
        QStringList result;
        const QListWidget *list = status->findChild<QListWidget *>(u"lbxLog"_s);
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    }
    QColor statusColour() const { return label("StatusLabel")->palette().color(QPalette::WindowText); }

    // Runs the modal result display and presses its button, noting what
    // the window showed meanwhile.
    void closeWindowAndConfirm(int deleted, int copied)
    {
        // Must be queued before closeWindow, which does not return until the button is pressed.
        // The zero timeout fires once the modal loop starts processing events; queued afterwards,
        // the click would never come and the test would hang.
        QTimer::singleShot(0, [this] {
            modalWhileShown = QApplication::activeModalWidget() == status.get();
            buttonWhileShown = button()->text();
            QTest::mouseClick(button(), Qt::LeftButton);
        });
        status->closeWindow(deleted, copied);
    }

    std::unique_ptr<TTransferStatus> status;
    // Written only by the timer callback and not reset between calls, so a second call in the same
    // test starts with the values of the first.
    bool modalWhileShown = false;
    QString buttonWhileShown;
};

} // namespace

TEST_F(TransferStatusTest, ShowWindowResetsTheDisplayForANewRun)
{
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(status->isModal());
    EXPECT_EQ(status->windowTitle(), u"Task: demo"_s);
    EXPECT_EQ(label("DestLabel")->text(), u"ftp://example.org/pub"_s);
    EXPECT_EQ(label("ActionLabel")->text(), u"Copy files"_s);
    EXPECT_EQ(button()->text(), u"Cancel"_s);

    // Fill the list, the labels and the bar first, so that the empty values after the second
    // showWindow prove a reset and not just an initial state.
    status->setStatus(u"one"_s);
    status->setDirectory(u"/pub"_s);
    status->updateProgress(5, 10);
    status->showWindow(u"Task: next"_s, QString(), QString());
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(label("DirLabel")->text().isEmpty());
    EXPECT_TRUE(label("ProgLabel")->text().isEmpty());
    EXPECT_TRUE(label("StatusLabel")->text().isEmpty());
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(TransferStatusTest, ProgressRoundsHalvesToEvenAndShowsBinaryByteCounts)
{
    // The byte count is formatted with the system locale, so the expected text takes its decimal
    // separator from there: "2.00 KiB" or "2,00 KiB".
    const QString sep = QLocale::system().decimalPoint();
    status->updateProgress(512, 2048);
    EXPECT_EQ(bar()->value(), 25);
    EXPECT_EQ(label("ProgLabel")->text(), u"512 B of 2"_s + sep + u"00 KiB copied"_s);

    // 1 of 8 is 12.5 % and goes down to the even 12, while 3 of 8 is 37.5 % and goes up to the
    // even 38. 5000 of 2048 is capped at 100 and a negative count is raised to 0.
    const struct {
        qint64 bytes, size;
        int percent;
    } rows[] = {{1, 8, 12}, {3, 8, 38}, {5000, 2048, 100}, {-10, 100, 0}, {2048, 2048, 100}};
    for (const auto &row : rows) {
        status->updateProgress(row.bytes, row.size);
        EXPECT_EQ(bar()->value(), row.percent) << row.bytes << " of " << row.size;
    }

    // A total of zero has no percentage: the bar stays at 0 and the label is emptied, rather than
    // showing "0 B of 0 B".
    status->updateProgress(0, 0);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(label("ProgLabel")->text().isEmpty());

    status->setPosition(140);
    EXPECT_EQ(bar()->value(), 100);
    status->setPosition(-3);
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(TransferStatusTest, CloseWindowShowsTheResultModallyUntilOk)
{
    const struct {
        int deleted, copied;
        QString text;
        QColor colour;
    } rows[] = {
        {0, 0, u"Nothing to do!"_s, Qt::blue},
        {0, 3, u"3 file(s) copied"_s, Qt::blue},
        {2, 0, u"2 file(s) deleted!"_s, Qt::blue},
        {2, 3, u"2 file(s) deleted\n3 file(s) copied!"_s, Qt::blue},
        {-1, 5, u"Error during file transfer!"_s, Qt::red},
    };
    for (const auto &row : rows) {
        status->showWindow(u"Task: demo"_s, QString(), QString());
        status->updateProgress(1, 2);
        closeWindowAndConfirm(row.deleted, row.copied);
        EXPECT_EQ(label("StatusLabel")->text(), row.text);
        EXPECT_EQ(statusColour(), row.colour) << row.text.toStdString();
        EXPECT_TRUE(modalWhileShown);
        EXPECT_EQ(buttonWhileShown, u"OK"_s);
        EXPECT_TRUE(label("StatusLabel")->wordWrap());
        EXPECT_TRUE(bar()->isHidden());
        EXPECT_TRUE(label("ProgLabel")->text().isEmpty());
        EXPECT_FALSE(status->isVisible()) << "OK closes the window";
        EXPECT_FALSE(status->stopped()) << "OK on the result is no Cancel of the run";
    }
}

TEST_F(TransferStatusTest, CancelAsksTheOwnerAndStaysSetForTheRun)
{
    QSignalSpy cancel(status.get(), &TTransferStatus::cancelRequested);
    status->setError(u"earlier failure"_s);
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_TRUE(status->stopped());
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_TRUE(status->isVisible()) << "the run decides when the window goes";

    QTest::keyClick(status.get(), Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 1) << "Esc presses the button, which waits for the end of the run";
    EXPECT_EQ(button()->text(), u"Cancelling..."_s);
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(status->isVisible());

    closeWindowAndConfirm(-1, 5);
    EXPECT_EQ(label("StatusLabel")->text(), u"Canceled by user!"_s);
    EXPECT_EQ(statusColour(), QColor(Qt::red)) << "the colour stays as it was";
    EXPECT_EQ(cancel.count(), 1) << "OK on the result is no cancel request";

    status->showWindow(u"Task: demo"_s, QString(), QString());
    EXPECT_FALSE(status->stopped());
}

TEST_F(TransferStatusTest, StatusAndErrorLinesGoToTheList)
{
    status->startDelete();
    status->setStatus(u"old.exe"_s);
    status->setError(u"==> Error: gone"_s);
    // Status lines are indented by two spaces under their heading, while headings and errors start
    // at the left edge.
    EXPECT_EQ(lines(), (QStringList{u"Delete files:"_s, u"  old.exe"_s, u"==> Error: gone"_s}));
    EXPECT_EQ(label("StatusLabel")->text(), u"==> Error: gone"_s);
    EXPECT_EQ(statusColour(), QColor(Qt::red));
    EXPECT_EQ(label("ActionLabel")->text(), u"Deleting"_s);
    status->setStatus(u"new.exe"_s);
    EXPECT_EQ(statusColour(), QColor(Qt::blue));
    // Rows count from 0: heading, old.exe, the error, then new.exe at row 3.
    EXPECT_EQ(status->findChild<QListWidget *>(u"lbxLog"_s)->currentRow(), 3) << "the newest line is selected";
}

TEST_F(TransferStatusTest, StartCopyDropsALoneHeadingOnly)
{
    // The heading from startSync has no entries below it when startCopy runs, so it is replaced.
    // In the second half old.exe follows the heading, and both must remain.
    status->startSync();
    status->startCopy();
    EXPECT_EQ(lines(), QStringList{u"Copy files:"_s});
    EXPECT_EQ(label("ActionLabel")->text(), u"Copying to"_s);

    status->showWindow(u"Task: demo"_s, QString(), QString());
    status->startDelete();
    status->setStatus(u"old.exe"_s);
    status->startCopy();
    EXPECT_EQ(lines(), (QStringList{u"Delete files:"_s, u"  old.exe"_s, u"Copy files:"_s}));
}

TEST_F(TransferStatusTest, LongPathsAreShortenedToFitByFontMetrics)
{
    const QString longPath = u"/srv/releases/products/desktop/windows/installers/2024/autumn/Setup-4.7.exe"_s;
    status->setStatus(longPath);
    const QLabel *statusLabel = label("StatusLabel");
    EXPECT_TRUE(statusLabel->text().startsWith(u"/.../"_s)) << statusLabel->text().toStdString();
    EXPECT_TRUE(statusLabel->text().endsWith(u"/Setup-4.7.exe"_s));
    // The status text is fitted to the width of the progress bar, whereas the directory below is
    // fitted to its own label's contents.
    EXPECT_LE(statusLabel->fontMetrics().horizontalAdvance(statusLabel->text()), bar()->width());
    // The list receives the shortened text, not the full path, so the two displays agree.
    EXPECT_EQ(lines().last(), u"  "_s + statusLabel->text());

    status->setDirectory(longPath);
    const QLabel *dir = label("DirLabel");
    EXPECT_TRUE(dir->text().contains(u"..."_s));
    EXPECT_LE(dir->fontMetrics().horizontalAdvance(dir->text()), dir->contentsRect().width());

    status->setTarget(longPath);
    EXPECT_EQ(label("DestLabel")->text(), longPath) << "the target is shown whole";
}

TEST(MinimizeNameTest, FoldersGiveWayFromTheLeft)
{
    test::EnsureGuiApp();
    const QFontMetrics metrics(QApplication::font());
    const QString path = u"/home/ann/src/app.log"_s;
    // Each entry is the expected result when the available width is exactly its own, so a text
    // that just fits must be accepted. At the width of "/.../src/app.log", for instance, home and
    // ann are dropped but src stays. The leading slash goes only after the last folder, and the
    // dots go last.
    const QStringList steps{u"/home/ann/src/app.log"_s, u"/.../ann/src/app.log"_s, u"/.../src/app.log"_s,
                            u"/.../app.log"_s, u".../app.log"_s, u"app.log"_s};
    for (const QString &step : steps)
        EXPECT_EQ(MinimizeName(path, metrics, metrics.horizontalAdvance(step)), step);
    EXPECT_EQ(MinimizeName(path, metrics, 1), u"app.log"_s) << "the name itself is never cut";
    EXPECT_EQ(MinimizeName(u"no folders here"_s, metrics, 1), u"no folders here"_s);
}

TEST_F(TransferStatusTest, PositionAndSizeSurviveInTheSettings)
{
    status->move(123, 77);
    status->resize(420, 350);
    TIniFile ini;
    status->saveSettings(ini);

    TTransferStatus next;
    next.loadSettings(ini);
    EXPECT_EQ(next.geometry(), status->geometry());
    EXPECT_EQ(next.size(), QSize(420, 350));

    TTransferStatus untouched;
    const QSize designed = untouched.size();
    untouched.loadSettings(TIniFile());
    EXPECT_EQ(untouched.size(), designed) << "absent values keep the window's own";
}

// The run engine talks to the window through TWindowHost.
class WindowHostTest : public TransferStatusTest {};

TEST_F(WindowHostTest, ARunReportsInTheWindowAndWaitsForOk)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + u"/build"_s);
    for (const char *name : {"/build/App.exe", "/build/Setup.exe"}) {
        QFile file(root + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    CopyTask task;
    task.TaskName = root + u"/demo.rlt"_s;
    task.LogName = root + u"/demo.log"_s;
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/Setup.exe"_s;
    task.Version = u"1.2.0.3"_s;
    task.VersionLevel = 2;
    task.TargetDirs = {{root + u"/out"_s, false}};

    // SetUp has already opened the window. Closing it makes the run open it again through the
    // host.
    status->close();
    TWindowHost host(*status);
    QStringList shownAtEnd;
    QTimer waitForResult;
    // RunTask blocks and the moment its result appears is not known, so a repeating timer polls
    // for it instead of a single shot.
    waitForResult.setInterval(10);
    QStringList unexpectedBoxes;
    QObject::connect(&waitForResult, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Record and dismiss a message box straight away; otherwise it would block the run
            // forever instead of failing the check below.
            unexpectedBoxes << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        } else if (status->showsResult() && QApplication::activeModalWidget() == status.get()) {
            // Read the list and the caption before the click, while the result is still on
            // display.
            shownAtEnd = lines();
            buttonWhileShown = button()->text();
            QTest::mouseClick(button(), Qt::LeftButton);
        }
    });
    waitForResult.start();
    TRunOptions options;
    TReleaseRun run(task, host, options);
    EXPECT_TRUE(run.RunTask());
    waitForResult.stop();

    EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(u'\n').toStdString();
    EXPECT_EQ(status->windowTitle(), u"Task: demo"_s);
    EXPECT_EQ(buttonWhileShown, u"OK"_s);
    EXPECT_TRUE(shownAtEnd.contains(u"  Done"_s)) << shownAtEnd.join(u'\n').toStdString();
    // Stops here if nothing was copied, since the result text would then not be the "file(s)
    // copied" line compared next.
    ASSERT_GT(run.filesCopied(), 0u);
    EXPECT_EQ(label("StatusLabel")->text(), u"%1 file(s) copied"_s.arg(run.filesCopied()));
    EXPECT_TRUE(QFile::exists(root + u"/out/Setup-1.2.exe"_s));
}

TEST_F(WindowHostTest, BoxesAppearAtTheDialogPositionWhileTheWindowIsShown)
{
    TWindowHost host(*status, [](const QString &title, const QString &prompt) {
        return std::optional<QByteArray>((title + u'|' + prompt).toUtf8());
    });
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // Lies 500 pixels beyond the right screen edge on purpose. The host keeps the point as given,
    // and only the placing of a box pulls it back, to end 20 pixels inside the available area.
    host.setDlgPos(QPoint(area.right() + 500, area.top() + 100));
    EXPECT_EQ(host.dialogPoint(), host.dlgPos());

    QRect boxFrame;
    QString boxText;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        boxFrame = box->frameGeometry();
        boxText = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    host.errorBox(u"Path not available: /mnt/x"_s);
    EXPECT_EQ(boxText, u"Path not available: /mnt/x"_s);
    // Uses left plus width on both sides because QRect::right() is one less than that sum.
    EXPECT_EQ(boxFrame.left() + boxFrame.width(), area.left() + area.width() - 20);

    // The second argument of question selects the default button, so the same key press yields
    // false here and true in the next call.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_FALSE(host.question(u"Continue?"_s, false)) << "Return takes the default button";
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_TRUE(host.question(u"Continue?"_s, true));

    EXPECT_EQ(host.askPassword(u"Server"_s, u"Password:"_s), QByteArray("Server|Password:"));
    // Without a password callback the host answers nullopt, which callers can tell apart from an
    // empty password.
    EXPECT_EQ(TWindowHost(*status).askPassword(u"Server"_s, u"Password:"_s), std::nullopt);

    status->close();
    QMainWindow main;
    main.setGeometry(area.left() + 40, area.top() + 60, 600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Parks the mouse in the far corner, so a box centred on the cursor would be clearly off the
    // main window's centre.
    QCursor::setPos(area.bottomRight());
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        boxFrame = box->frameGeometry();
        QTest::keyClick(box, Qt::Key_Return);
    });
    host.errorBox(u"Connection to FTP server failed"_s);
    const QPoint offset = boxFrame.center() - main.frameGeometry().center();
    // A tolerance of 2 covers the one pixel per axis that integer centring can lose with odd and
    // even sizes.
    EXPECT_LE(offset.manhattanLength(), 2) << "without the progress window, boxes sit over the main window, not at the mouse";
}

// Trusting a host key takes a click on its own button; Return and Escape
// both refuse it.
TEST_F(WindowHostTest, AnUnknownHostKeyIsTrustedOnlyByItsOwnButton)
{
    TWindowHost host(*status);
    const QString fingerprint = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    const struct {
        const char *answer;
        bool trusted;
    } rows[] = {{"trust", true}, {"cancel", false}, {"return", false}, {"escape", false}};
    for (const auto &row : rows) {
        QString text;
        QStringList captions;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            icon = box->icon();
            for (QAbstractButton *button : box->buttons())
                captions << button->text();
            const QString answer = QString::fromLatin1(row.answer);
            if (answer == u"trust"_s)
                box->button(QMessageBox::Yes)->click();
            else if (answer == u"cancel"_s)
                box->button(QMessageBox::Cancel)->click();
            else
                QTest::keyClick(box, answer == u"return"_s ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(host.trustHostKey(u"sftp://sftp.example.org:22"_s, u"ED25519"_s, fingerprint), row.trusted)
            << row.answer;
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(text.contains(u"sftp.example.org"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"cannot be established"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"ED25519 host key is:\n"_s + fingerprint)) << text.toStdString();
        captions.sort();
        EXPECT_EQ(captions, (QStringList{u"Cancel"_s, u"Trust and remember"_s}));
    }
}

TEST_F(WindowHostTest, DialogPositionIsTheWindowsRightEdgeAboveItsBottom)
{
    status->move(40, 60);
    const QRect frame = status->frameGeometry();
    // A frame at (40, 60) measuring 420 by 350 would give (460, 260): 40 + 420 across, and 60 +
    // 350 - 150 down.
    EXPECT_EQ(status->dialogPosition(), QPoint(frame.left() + frame.width(), frame.top() + frame.height() - 150));
    // A host that was given no position takes it from the window.
    EXPECT_EQ(TWindowHost(*status).dlgPos(), status->dialogPosition());
}

TEST_F(WindowHostTest, CancelReachesTheRunThroughStopped)
{
    TWindowHost host(*status);
    EXPECT_FALSE(host.stopped());
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_TRUE(host.stopped());
    // The first argument says whether to wait for OK. With false there is no modal loop, so no
    // timer is needed to press the button.
    host.closeProgress(false, 0, 3);
    EXPECT_FALSE(status->isVisible()) << "without waiting, the window just closes";
    EXPECT_TRUE(host.stopped()) << "until the next run starts";
}
