// Window places under a window manager: the frame is drawn by another
// program and its size is known only after the window is mapped, so a
// place saved as the inner corner and restored as the frame's (or the other
// way round) makes a window creep by its title bar on every start. The
// offscreen platform knows every frame at once and cannot show that.

#include "MainWindowFixture.h"
#include "PlacedWindows.h"
#include "testsupport/FramedScreen.h"

#include "tasks/IniFile.h"
#include "ui/TransferStatus.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

// Mapped, framed and placed by the window manager, and no longer moving.
void waitUntilSettled(QWidget &window)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QRect last;
    for (int round = 0; round < 20 && last != window.frameGeometry(); ++round) {
        last = window.frameGeometry();
        QTest::qWait(100);
    }
}

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Where the user leaves the window. A busy window manager may still be
// placing it when the first request comes, so the request is repeated
// until the frame is there.
void moveAndWait(QWidget &window, const QRect &frame)
{
    for (int attempt = 0; attempt < 5 && window.frameGeometry() != frame; ++attempt) {
        window.resize(frame.size() - (window.frameGeometry().size() - window.size()));
        window.move(frame.topLeft());
        if (!QTest::qWaitFor([&] { return window.frameGeometry() == frame; }, 2000))
            continue;
        waitUntilSettled(window);
    }
    ASSERT_EQ(text(window.frameGeometry()), text(frame)) << "the window manager did not put the window there";
}

TTransferStatus &statusOf(TMainForm &form)
{
    return *form.findChild<TTransferStatus *>();
}

void showRun(TTransferStatus &status)
{
    status.showWindow(u"Task: myapp"_s, u"ftp.example.org"_s, u"Copying to"_s);
    waitUntilSettled(status);
}

} // namespace

TEST(FramedWindows, TheWindowsKeepTheirPlaceUnderAWindowManager)
{
    RunUnderWindowManager("FramedWindowsChild.MainAndProgressWindowsComeBackWhereTheyWereLeft");
    RunUnderWindowManager("FramedWindowsChild.EveryPlacedWindowComesBackWhereItWasLeft");
}

using FramedWindowsChild = MainWindowTest;

TEST_F(FramedWindowsChild, MainAndProgressWindowsComeBackWhereTheyWereLeft)
{
    if (!UnderWindowManager())
        GTEST_SKIP() << "runs in the child process of FramedWindows";
    openWindow();
    waitUntilSettled(*form);
    // A new progress window opens over the main window; its own frame is
    // guessed before it is first shown, so its centre may be a title bar off.
    showRun(statusOf(*form));
    const QPoint offset = statusOf(*form).frameGeometry().center() - form->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 40) << "progress window at " << statusOf(*form).x() << ","
                                           << statusOf(*form).y();
    statusOf(*form).close();

    ASSERT_NO_FATAL_FAILURE(moveAndWait(*form, QRect(120, 90, 800, 560)));
    const QRect mainFrame = form->frameGeometry();
    showRun(statusOf(*form));
    ASSERT_NO_FATAL_FAILURE(moveAndWait(statusOf(*form), QRect(500, 200, 460, 380)));
    const QRect statusFrame = statusOf(*form).frameGeometry();
    statusOf(*form).close();

    for (int start = 1; start <= 3; ++start) {
        closeWindow();
        openWindow();
        waitUntilSettled(*form);
        EXPECT_EQ(text(form->frameGeometry()), text(mainFrame)) << "main window, start " << start;
        showRun(statusOf(*form));
        EXPECT_EQ(text(statusOf(*form).frameGeometry()), text(statusFrame)) << "progress window, start " << start;
        statusOf(*form).close();
    }
}

TEST_F(FramedWindowsChild, EveryPlacedWindowComesBackWhereItWasLeft)
{
    if (!UnderWindowManager())
        GTEST_SKIP() << "runs in the child process of FramedWindows";
    for (const PlacedWindowKind &kind : PlacedWindowKinds()) {
        std::unique_ptr<QWidget> window = kind.make();
        window->show();
        waitUntilSettled(*window);
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
            << kind.name << " opens at " << text(window->frameGeometry()) << " on a screen of "
            << text(window->screen()->availableGeometry());
        // A place well inside the screen: one the window manager would
        // push back into it is not the user's.
        const QSize frameExtra = window->frameGeometry().size() - window->size();
        const QRect place(150, 110, std::max(window->minimumWidth() + frameExtra.width(), 620),
                          std::max(window->minimumHeight() + frameExtra.height(), 520));
        ASSERT_TRUE(window->screen()->availableGeometry().contains(place)) << kind.name;
        ASSERT_NO_FATAL_FAILURE(moveAndWait(*window, place));
        const QRect frame = window->frameGeometry();
        TIniFile ini;
        kind.save(window.get(), ini);
        for (int start = 1; start <= 3; ++start) {
            window = kind.make();
            kind.load(window.get(), ini);
            window->show();
            waitUntilSettled(*window);
            EXPECT_EQ(text(window->frameGeometry()), text(frame)) << kind.name << ", start " << start;
            kind.save(window.get(), ini);
        }
    }
}

} // namespace relayon::test
