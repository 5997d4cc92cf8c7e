/*
 * Checks message boxes and their placement, the text measuring helpers, button picture scaling and
 * code page decoding. A modal box blocks its caller, so a test first queues a timer and then opens
 * the box; the timer fires inside the box's own event loop, looks at the box and presses a key or
 * button that ends the call. What the callback sees is stored in locals of the test and compared
 * after the blocking call has returned. Tests outside the fixture start the GUI application
 * themselves where they need fonts or widgets.
 */
#include "base/CodePages.h"
#include "ui/MessageDialogs.h"
#include "ui/WindowPlacement.h"

#include "testsupport/GuiApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

class MessageDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApp();
        // The screen can be asked for only once the application object exists, so this follows
        // EnsureGuiApp().
        area = QApplication::primaryScreen()->availableGeometry();
    }

    // Looks at the modal box once it is up, then answers it with `key`.
    void whenBoxShows(std::function<void(QMessageBox *)> inspect, Qt::Key key = Qt::Key_Return)
    {
        // Must be queued before the box opens. The lambda copies `inspect` and `key` because this
        // method has returned by the time the timer fires; locals that `inspect` holds by
        // reference stay alive, as the test is still inside the blocking call.
        QTimer::singleShot(0, [inspect, key] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            inspect(box);
            QTest::keyClick(box, key);
        });
    }

    // Work area of the primary screen. Expected positions are derived from it, so the tests don't
    // depend on one resolution.
    QRect area;
};

} // namespace

TEST(KeepInsideRectTest, MovesTheWindowInsideTheWorkArea)
{
    const QRect work(100, 50, 800, 600); // right edge 900, bottom edge 650
    const QSize size(200, 100);
    const struct {
        QPoint in, out;
        const char *why;
    } rows[] = {
        {{300, 200}, {300, 200}, "inside stays"},
        {{850, 200}, {900 - 200 - 20, 200}, "off the right edge: 20 inside"},
        {{300, 600}, {300, 650 - 100 - 30}, "off the bottom: 30 inside"},
        {{20, 10}, {100 + 20, 50 + 20}, "left of and above the area: 20 inside"},
        {{880, 640}, {680, 520}, "both"},
    };
    // In the last row both axes are corrected independently: 880 + 200 passes 900, giving x = 680,
    // and 640 + 100 passes 650, giving y = 520.
    for (const auto &row : rows) {
        EXPECT_EQ(KeepInsideRect(row.in, size, work), row.out) << row.why;
    }
    // The right edge rule alone would give 900 - 1000 - 20 = -120, so the left edge has to win:
    // 100 + 20 = 120.
    EXPECT_EQ(KeepInsideRect({500, 200}, {1000, 100}, work).x(), 120) << "too wide: left edge + 20";
}

TEST_F(MessageDialogsTest, ABoxOffTheRightEdgeStays20PixelsInside)
{
    QRect frame;
    bool onTop = false;
    whenBoxShows([&](QMessageBox *box) {
        frame = box->frameGeometry();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    // Starts 300 pixels beyond the right edge but 40 below the top, so x must be corrected while y
    // stays as given.
    ErrorDialogPos(u"Path not available"_s, QPoint(area.right() + 300, area.top() + 40));
    // Adds left and width because QRect::right() is one less than the real edge.
    EXPECT_EQ(frame.left() + frame.width(), area.left() + area.width() - 20);
    EXPECT_EQ(frame.top(), area.top() + 40);
    EXPECT_TRUE(onTop);
}

TEST_F(MessageDialogsTest, NoPositionCentresTheBox)
{
    QRect frame;
    whenBoxShows([&](QMessageBox *box) { frame = box->frameGeometry(); });
    InfoDialog(u"Centred"_s);
    // Allows about a pixel of rounding on each axis, since halving odd sizes can't hit the centre
    // exactly.
    EXPECT_LE((frame.center() - area.center()).manhattanLength(), 2);
}

TEST_F(MessageDialogsTest, ConfirmationsAnswerWithTheDefaultButton)
{
    // Return presses the default button, so the result must follow `defaultYes` in both rounds.
    for (const bool defaultYes : {true, false}) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenBoxShows([&](QMessageBox *box) { icon = box->icon(); });
        EXPECT_EQ(ConfirmDialogPos(u"Remove selected file?"_s, QPoint(100, 100), defaultYes), defaultYes);
        EXPECT_EQ(icon, QMessageBox::Question);
    }
    // N goes to the No button directly, so this answer doesn't depend on which button is the
    // default.
    whenBoxShows([](QMessageBox *) {}, Qt::Key_N);
    EXPECT_FALSE(ConfirmDialog(u"Remove?"_s)) << "the No button's key";
}

TEST_F(MessageDialogsTest, ALongTitleWidensTheBox)
{
    const QString title = u"A caption that is clearly longer than the short message below it"_s;
    int width = 0;
    int plainWidth = 0;
    QString caption;
    whenBoxShows([&](QMessageBox *box) {
        width = box->width();
        caption = box->windowTitle();
    });
    InfoDialogPos(title, u"Short."_s, QPoint(10, 10));
    whenBoxShows([&](QMessageBox *box) { plainWidth = box->width(); });
    // Same text and position without the title, so the difference in width comes from the title
    // alone.
    InfoDialogPos(QString(), u"Short."_s, QPoint(10, 10));

    EXPECT_EQ(caption, title);
    EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 50);
    EXPECT_GT(width, plainWidth);
}

TEST_F(MessageDialogsTest, TheTimeoutVariantClosesItselfWithOk)
{
    TMessageRequest request;
    request.text = u"Closing soon"_s;
    request.type = TMsgDlgType::Warning;
    // Ok is deliberately not among the buttons: a result of Ok can then come only from the
    // timeout.
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.timeoutSeconds = 1;
    EXPECT_EQ(MessageDialog(request), QMessageBox::Ok);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible());

    // A button pressed before the time is up gives its own result.
    request.timeoutSeconds = 30;
    // Clicks Yes after 200 ms, long before the 30 seconds are up. As the default is No, a result
    // of Yes proves that the click itself was reported.
    QTimer::singleShot(200, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(MessageDialog(request), QMessageBox::Yes);
}

TEST(TextHelpersTest, WidthAndLineCountOfTextsWithCrLf)
{
    test::EnsureGuiApp();
    const QFontMetrics metrics(QApplication::font());
    // The widest line counts, not the sum of the lines or the last one.
    EXPECT_EQ(MultiLineTextWidth(u"ab\r\nabcdef\r\nabc"_s, metrics), metrics.horizontalAdvance(u"abcdef"_s));
    EXPECT_EQ(TextLineCount(u"one"_s), 1);
    // The closing CR LF opens a third, empty line, which is counted too.
    EXPECT_EQ(TextLineCount(u"one\r\ntwo\r\n"_s), 3);
    EXPECT_EQ(TextLineCount(u"one\ntwo"_s), 1) << "only CR LF counts";
}

TEST(WindowPlacementTest, CornersOfAControlInScreenCoordinates)
{
    test::EnsureGuiApp();
    QWidget window;
    auto *button = new QToolButton(&window);
    button->setGeometry(30, 40, 50, 20);
    window.move(100, 100);
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asks the button for its position instead of adding 100 and 30, because a window manager may
    // place the window elsewhere.
    const QPoint origin = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(TopLeftPos(button), origin);
    // The bottom edge is y plus the height of 20, and the offset of 2 is added to it, which gives
    // 22.
    EXPECT_EQ(BottomLeftPos(button, QPoint(0, 2)), origin + QPoint(0, 22));
    EXPECT_EQ(TopRightPos(button), origin + QPoint(50, 0));
    EXPECT_EQ(BottomRightPos(button, QPoint(20, 0)), origin + QPoint(70, 20));
}

TEST(WindowPlacementTest, ButtonPicturesGrowFrom120Percent)
{
    test::EnsureGuiApp();
    const struct {
        int ppi;
        QSize size;
    } rows[] = {{144, {24, 24}}, {106, {16, 16}}, {120, {20, 20}}, {96, {16, 16}}};
    // 144 / 96 is 1.5 and turns 16 into 24; 120 / 96 is 1.25 and gives 20. 106 / 96 is about 1.1,
    // below the threshold, so the size stays 16.
    for (const auto &row : rows) {
        QWidget window;
        auto *button = new QToolButton(&window);
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        button->setIcon(QIcon(picture));
        button->setIconSize({16, 16});
        auto *plain = new QToolButton(&window);
        ScaleButtonPictures(&window, 96, row.ppi);
        EXPECT_EQ(button->iconSize(), row.size) << row.ppi;
        EXPECT_EQ(button->icon().availableSizes().value(0), row.size) << "the picture itself is redrawn";
        EXPECT_TRUE(plain->icon().isNull());
    }
}

TEST(CodePagesTest, ListAndDecoding)
{
    const std::optional<QList<TCodePageEntry>> list = CodePageList();
    ASSERT_TRUE(list.has_value());
    QStringList texts;
    for (const TCodePageEntry &entry : *list)
        texts << entry.text;
    QStringList sorted = texts;
    // Sorted by the rules of the user's locale, as the list itself must be; a plain comparison by
    // character code could give another order.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(texts, sorted);
    EXPECT_TRUE(texts.contains(u"Unicode UTF-8 - (65001)"_s));
    EXPECT_TRUE(texts.contains(u"ANSI - Latin I - (1252)"_s));
    const auto utf8 = std::find_if(list->begin(), list->end(), [](const TCodePageEntry &e) { return e.codePage == 65001; });
    EXPECT_NE(utf8, list->end());

    // The literal is split after \xDF because the following "e" would otherwise be read as another
    // hex digit.
    EXPECT_EQ(DecodeCodePage("Gr\xFC\xDF" "e \x80", 1252), u"Grüße €"_s);
    EXPECT_EQ(DecodeCodePage("\x8E", 437), u"Ä"_s);
    EXPECT_EQ(DecodeCodePage("\xEF\xBB\xBFok", CP_UTF8), u"ok"_s) << "the mark is skipped";
    // The length is given because the text contains zero bytes: two for the byte order mark, then
    // two for each letter.
    EXPECT_EQ(DecodeCodePage(QByteArrayView("\xFF\xFEo\0k\0", 6), CP_UTF16LE), u"ok"_s);
    // An unknown code page gives no value, which differs from an empty text.
    EXPECT_EQ(DecodeCodePage("x", 4711), std::nullopt);
    EXPECT_EQ(CodePageIconvName(28605), QByteArray("ISO-8859-15"));
}
