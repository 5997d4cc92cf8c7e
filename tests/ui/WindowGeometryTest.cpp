// Where the main window and the progress window open from one start to the
// next: exactly where and as large as the user left them, the progress
// window over the main window when it has no place of its own, and the
// place an earlier version kept read once.

#include "MainWindowFixture.h"
#include "PlacedWindows.h"
#include "testsupport/GuiApp.h"

#include "app/Config.h"
#include "engine/RunSummary.h"
#include "tasks/IniFile.h"
#include "ui/ShellDirDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"

#include <QApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

TTransferStatus *statusOf(TMainForm &form)
{
    return form.findChild<TTransferStatus *>();
}

void editSettings(const QString &iniName, const std::function<void(TIniFile &)> &edit)
{
    TIniFile ini = ReadSettingsFile(iniName);
    edit(ini);
    ASSERT_TRUE(ini.save(iniName));
}

// A run's window as the run shows it, and closed as the run closes it.
void showAndCloseRun(TTransferStatus &status)
{
    status.showWindow(u"Task: myapp"_s, u"ftp.example.org"_s, u"Copying to"_s);
    QApplication::processEvents();
    status.close();
}

} // namespace

TEST_F(MainWindowTest, BothWindowsComeBackExactlyWhereAndAsLargeAsTheyWereLeft)
{
    // Inside the offscreen platform's screen of 800 x 600.
    const QRect mainPlace(30, 40, 760, 500);
    const QRect statusPlace(300, 150, 420, 360);
    openWindow();
    form->setGeometry(mainPlace);
    statusOf(*form)->setGeometry(statusPlace);
    showAndCloseRun(*statusOf(*form));
    for (int start = 1; start <= 3; ++start) {
        closeWindow();
        openWindow();
        EXPECT_EQ(form->geometry(), mainPlace) << "start " << start;
        TTransferStatus &status = *statusOf(*form);
        status.showWindow(u"Task: myapp"_s, u"ftp.example.org"_s, u"Copying to"_s);
        QApplication::processEvents();
        EXPECT_EQ(status.geometry(), statusPlace) << "start " << start;
        status.close();
    }
}

TEST_F(MainWindowTest, ANewProgressWindowOpensOverTheMainWindow)
{
    openWindow();
    form->setGeometry(20, 100, 760, 420);
    closeWindow();
    editSettings(iniName, [](TIniFile &ini) { ini.eraseSection(u"StatusWindow"_s); });

    openWindow();
    TTransferStatus &status = *statusOf(*form);
    status.showWindow(u"Task: myapp"_s, u"ftp.example.org"_s, u"Copying to"_s);
    QApplication::processEvents();
    const QPoint offset = status.frameGeometry().center() - form->frameGeometry().center();
    // Centred before its first showing, when its frame is not known yet.
    EXPECT_LE(offset.manhattanLength(), 8) << "progress window at " << status.x() << "," << status.y();
    status.close();
}

// What an earlier version stored (the frame's corner and the inner size)
// places the windows once; then the frame geometry takes over.
TEST_F(MainWindowTest, ThePlaceAnEarlierVersionKeptIsReadOnce)
{
    editSettings(iniName, [](TIniFile &ini) {
        for (const char16_t *section : {u"MainWindow", u"StatusWindow"}) {
            const QString name = QString::fromUtf16(section);
            ini.writeInteger(name, u"Left"_s, 20);
            ini.writeInteger(name, u"Top"_s, 70);
            ini.writeInteger(name, u"Width"_s, 760);
            ini.writeInteger(name, u"Height"_s, 420);
        }
    });
    openWindow();
    EXPECT_EQ(form->pos(), QPoint(20, 70));
    EXPECT_EQ(form->size(), QSize(760, 420));
    showAndCloseRun(*statusOf(*form));
    EXPECT_EQ(statusOf(*form)->pos(), QPoint(20, 70));
    EXPECT_EQ(statusOf(*form)->size(), QSize(760, 420));
    const QRect mainPlace = form->geometry();
    const QRect statusPlace = statusOf(*form)->geometry();
    closeWindow();

    const TIniFile saved = ReadSettingsFile(iniName);
    for (const char16_t *section : {u"MainWindow", u"StatusWindow"}) {
        const QString name = QString::fromUtf16(section);
        EXPECT_TRUE(saved.valueExists(name, u"Geometry"_s)) << name.toStdString();
        EXPECT_FALSE(saved.valueExists(name, u"Left"_s)) << name.toStdString();
    }
    openWindow();
    EXPECT_EQ(form->geometry(), mainPlace);
    showAndCloseRun(*statusOf(*form));
    EXPECT_EQ(statusOf(*form)->geometry(), statusPlace);
}

// A summary widens the window to show whole lines for one run; a width the
// user gives it meanwhile is the one that stays.
TEST_F(MainWindowTest, TheProgressWindowKeepsTheWidthTheUserLeftIt)
{
    openWindow();
    TTransferStatus &status = *statusOf(*form);
    status.setGeometry(300, 200, 400, 340);
    TTargetResult failed;
    failed.target = u"ftp.example.org:21/pub/myapp/releases/windows/installers"_s;
    failed.outcome = TTargetResult::TOutcome::Failed;
    failed.reason = u"530 Login incorrect: the user name or the password is not right for this server"_s;
    TRunSummary summary;
    summary.targets = {failed};

    const auto runWithSummary = [&](const std::function<void()> &whileShown) {
        status.showWindow(u"Task: myapp"_s, QString(), u"Copying to"_s);
        status.showSummary(summary);
        modals.then([&](QWidget *window) {
            whileShown();
            QTest::keyClick(window, Qt::Key_Return);
        });
        status.closeWindow(0, 0);
    };
    int widened = 0;
    runWithSummary([&] { widened = status.width(); });
    EXPECT_GT(widened, 400) << "the summary widens the window";
    EXPECT_EQ(status.geometry(), QRect(300, 200, 400, 340)) << "until it is closed";

    runWithSummary([&] { status.resize(520, status.height()); });
    EXPECT_EQ(status.width(), 520) << "the user's width stays";
    closeWindow();
    openWindow();
    showAndCloseRun(*statusOf(*form));
    EXPECT_EQ(statusOf(*form)->width(), 520);
}

// Every window that keeps its place in the settings, shown, left, and shown
// again by a fresh instance from what it saved: three starts in a row.
TEST(WindowGeometry, EveryWindowThatKeepsItsPlaceComesBackExactly)
{
    EnsureGuiApp();
    for (const PlacedWindowKind &kind : PlacedWindowKinds()) {
        std::unique_ptr<QWidget> window = kind.make();
        window->show();
        const QRect place(40, 60, std::max(window->minimumWidth(), 480), std::max(window->minimumHeight(), 400));
        ASSERT_LT(place.right(), 760) << kind.name << " is too wide for the screen of this test";
        window->setGeometry(place);
        QApplication::processEvents();
        TIniFile ini;
        kind.save(window.get(), ini);
        for (int start = 1; start <= 3; ++start) {
            window = kind.make();
            kind.load(window.get(), ini);
            window->show();
            QApplication::processEvents();
            EXPECT_EQ(window->geometry(), place) << kind.name << ", start " << start;
            kind.save(window.get(), ini);
        }
    }
}

} // namespace relayon::test
