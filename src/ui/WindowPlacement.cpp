/*
 * Finds positions and sizes that suit the screen a window lands on. Windows are placed by their
 * frame: a candidate corner goes through KeepInsideWorkArea(), which looks up the work area of the
 * nearest screen and lets KeepInsideRect() shift the corner into it. Centring on a screen skips
 * that step. The rest turns control corners into screen coordinates, measures texts and scales
 * lengths and button pictures by pixels per inch.
 */
#include "ui/WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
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

void MoveIntoWorkArea(QWidget *window)
{
    window->move(KeepInsideWorkArea(window->pos(), window->frameGeometry().size()));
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

} // namespace relayon
