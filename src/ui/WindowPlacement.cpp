#include "ui/WindowPlacement.h"

#include "tasks/IniFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QScreen *screenNearest(QPoint pt)
{
    if (QScreen *hit = QGuiApplication::screenAt(pt))
        return hit;
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        // The distance is zero along an axis where the point lies within the screen, and squares
        // suffice for comparing. For a screen ending at x 1919, the point 2000, 500 gives 81 * 81
        // = 6561.
        const qint64 dx = pt.x() < area.left() ? area.left() - pt.x()
                          : pt.x() > area.right() ? pt.x() - area.right() : 0;
        const qint64 dy = pt.y() < area.top() ? area.top() - pt.y()
                          : pt.y() > area.bottom() ? pt.y() - area.bottom() : 0;
        const qint64 distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    return best;
}

QScreen *activeScreen()
{
    if (QWidget *active = QApplication::activeWindow())
        if (QScreen *screen = active->screen())
            return screen;
    return QGuiApplication::primaryScreen();
}

const QString kGeometryKey = QStringLiteral("Geometry");

// Until the window manager has framed a window its frame is unknown; a
// title bar and thin borders are reckoned with then.
QMargins expectedFrame(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
    if (!known.isNull() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return known;
    const int border = 4;
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {border, border + titleBar, border, border};
}

class TScreenKeeper : public QObject {
public:
    explicit TScreenKeeper(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    // The show event comes before the window is mapped, and before a
    // dialog centres itself over its parent with the size it then has.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            GiveButtonsRoom(window);
            FitIntoScreen(window);
        }
        return false;
    }
};

// The page's own size, not the few hundred pixels QScrollArea settles for.
class TScrollPage : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        if (!widget())
            return QScrollArea::sizeHint();
        // Room for the vertical bar, so a page that scrolls on a low screen
        // does not lose width to it and scroll sideways as well.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return widget()->sizeHint().expandedTo(widget()->minimumSize()) + QSize(frame + bar, frame);
    }
};

} // namespace

QPoint KeepInsideRect(QPoint pt, QSize size, const QRect &workArea)
{
    // QRect::right() and bottom() are the last pixel inside; the edges the
    // rule compares with lie one pixel further.
    const int rightEdge = workArea.left() + workArea.width();
    const int bottomEdge = workArea.top() + workArea.height();
    int x = pt.x();
    int y = pt.y();
    // The right edge is handled before the left, so a window too wide for the area still ends up
    // at the left edge + 20. In an area of 1920 by 1080, a 400 by 300 window at 1800, 900 moves to
    // 1500, 750.
    if (rightEdge < x + size.width())
        x = rightEdge - size.width() - 20;
    if (x < workArea.left())
        x = workArea.left() + 20;
    if (bottomEdge < y + size.height())
        y = bottomEdge - size.height() - 30;
    if (y < workArea.top())
        y = workArea.top() + 20;
    return {x, y};
}

QRect WorkAreaAt(QPoint pt)
{
    QScreen *screen = screenNearest(pt);
    // The fixed rectangle stands in when there is no screen at all.
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QPoint KeepInsideWorkArea(QPoint pt, QSize size)
{
    return KeepInsideRect(pt, size, WorkAreaAt(pt));
}

// Before a window is first shown its frame is not known and pos() is the
// inner corner; moving it there anyway would put the frame's corner there
// and shift the window by its frame.
void MoveIntoWorkArea(QWidget *window)
{
    const QPoint inside = KeepInsideWorkArea(window->pos(), window->frameGeometry().size());
    if (inside != window->pos())
        window->move(inside);
}

void CentreOnScreen(QWidget *window)
{
    QScreen *screen = activeScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void CentreOver(QWidget *window, const QWidget *over)
{
    QRect frame = window->frameGeometry();
    frame.moveCenter(over->frameGeometry().center());
    window->move(KeepInsideWorkArea(frame.topLeft(), frame.size()));
}

void PlaceWindowAt(QWidget *window, QPoint pt, bool above)
{
    if (IsNoPosition(pt)) {
        CentreOnScreen(window);
        return;
    }
    const QSize size = window->frameGeometry().size();
    // `pt` is to be the bottom left corner, so the top lies one window height higher: y 500 with a
    // height of 200 becomes 300.
    if (above)
        pt.ry() -= size.height();
    window->move(KeepInsideWorkArea(pt, size));
}

QPoint TopLeftPos(const QWidget *control, QPoint offset)
{
    return control->mapToGlobal(QPoint(0, 0)) + offset;
}

QPoint BottomLeftPos(const QWidget *control, QPoint offset)
{
    return control->mapToGlobal(QPoint(0, control->height())) + offset;
}

QPoint TopRightPos(const QWidget *control, QPoint offset)
{
    return control->mapToGlobal(QPoint(control->width(), 0)) + offset;
}

QPoint BottomRightPos(const QWidget *control, QPoint offset)
{
    return control->mapToGlobal(QPoint(control->width(), control->height())) + offset;
}

int ScaledPixels(int length, const QWidget *widget)
{
    QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    const qreal ppi = screen ? screen->logicalDotsPerInch() : 96.0;
    // At 120 pixels per inch a length of 10 gives 12.5, rounded to 13.
    return qRound(length * ppi / 96.0);
}

int MultiLineTextWidth(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    QString normalised = text;
    normalised.replace(u"\r\n"_s, u"\n"_s);
    for (const QString &line : normalised.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

int TextLineCount(const QString &text)
{
    // Counts CR LF pairs only; an empty text has one line.
    return int(text.count(u"\r\n"_s)) + 1;
}

void ScaleButtonPictures(QWidget *window, int designPpi, int currentPpi)
{
    // Integer division drops the fraction: 115 on a design of 96 gives 119 and leaves the pictures
    // alone, 120 gives 125 and scales them.
    if (designPpi <= 0 || currentPpi * 100 / designPpi < 120)
        return;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        const QIcon icon = button->icon();
        if (icon.isNull())
            continue;
        const QSize designed = button->iconSize();
        // 16 pixels at 120 instead of 96 become 20. The new size is stored in the button, so a
        // second call would enlarge it again.
        const QSize scaled = designed * currentPpi / designPpi;
        const QPixmap stretched = icon.pixmap(designed).scaled(
            scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        button->setIcon(QIcon(stretched));
        button->setIconSize(scaled);
    }
}

void SaveWindowGeometry(TIniFile &ini, const QString &section, const QWidget *window)
{
    ini.writeString(section, kGeometryKey, QString::fromLatin1(window->saveGeometry().toBase64()));
    RemoveOldPlacement(ini, section);
}

bool RestoreWindowGeometry(const TIniFile &ini, const QString &section, QWidget *window)
{
    const QString stored = ini.readString(section, kGeometryKey);
    if (stored.isEmpty())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && window->restoreGeometry(*decoded);
}

void RemoveOldPlacement(TIniFile &ini, const QString &section)
{
    for (const char16_t *key : {u"Left", u"Top", u"Width", u"Height", u"Maximized"})
        ini.deleteKey(section, QString::fromUtf16(key));
}

void KeepOnScreen(QWidget *window)
{
    new TScreenKeeper(window);
}

void FitIntoScreen(QWidget *window)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = expectedFrame(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    // Qt sizes a window nobody sized to at most two thirds of the screen;
    // a page that scrolls anyway may as well use all of it.
    const bool sizedByQt = !window->testAttribute(Qt::WA_Resized);
    const QSize wanted = sizedByQt ? window->sizeHint().expandedTo(window->size()) : window->size();
    const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size()) {
        window->resize(size);
        if (sizedByQt)
            window->setAttribute(Qt::WA_Resized, false);
    }
    // A window nobody placed is placed by its dialog or the window manager,
    // both within the screen.
    if (!window->testAttribute(Qt::WA_Moved))
        return;
    const QRect frameRect = window->frameGeometry();
    const int width = size.width() + frame.left() + frame.right();
    const int height = size.height() + frame.top() + frame.bottom();
    const int x = std::max(area.left(), std::min(frameRect.left(), area.left() + area.width() - width));
    const int y = std::max(area.top(), std::min(frameRect.top(), area.top() + area.height() - height));
    if (QPoint(x, y) != frameRect.topLeft())
        window->move(x, y);
}

// The text as the button shows it: "&&" is an ampersand, a lone "&" marks
// the access key.
int ButtonTextWidth(const QPushButton *button)
{
    QString shown = button->text();
    shown.replace(u"&&"_s, QString(QChar(0xFFFF)));
    shown.remove(u'&');
    shown.replace(QChar(0xFFFF), u'&');
    int width = button->fontMetrics().horizontalAdvance(shown);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    return width;
}

// The style leaves a button's text a few pixels from its edges; a longer
// word (German has many) then fills the button edge to edge.
int RoomyButtonWidth(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(0, 0, 400, 40);
    const int edges = option.rect.width()
                      - button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    const int padding = 3 * button->fontMetrics().averageCharWidth() / 2;
    return std::max(button->sizeHint().width(), ButtonTextWidth(button) + edges + 2 * padding);
}

void GiveButtonsRoom(QWidget *window)
{
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text().isEmpty() || button->minimumWidth() == button->maximumWidth())
            continue;
        const int wanted = RoomyButtonWidth(button);
        if (button->minimumWidth() < wanted)
            button->setMinimumWidth(wanted);
    }
}

QWidget *ScrollingPage(QWidget *page, QWidget *parent)
{
    auto *area = new TScrollPage(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    // The page stays on the background of the tab or dialog around it.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return area;
}

} // namespace relayon
