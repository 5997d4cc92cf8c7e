#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QFontMetrics;
class QWidget;

namespace relayon {

// A screen point that stands for "no position": the window is centred.
inline constexpr QPoint NoPosition{-1, -1};

inline bool IsNoPosition(QPoint pt) { return pt.x() < 0 || pt.y() < 0; }

// Moves a window's top left corner `pt` so that a window of `size` lies in
// `workArea`: 20 pixels inside the right and top edges, 30 inside the
// bottom edge, and never left of the left edge + 20 when it is too wide.
QPoint KeepInsideRect(QPoint pt, QSize size, const QRect &workArea);

// The same, in the work area of the screen nearest to the point.
QPoint KeepInsideWorkArea(QPoint pt, QSize size);

// The work area (screen minus panels and docks) of the screen nearest to
// the point, or of the primary screen.
QRect WorkAreaAt(QPoint pt);

// Applies KeepInsideWorkArea to the window's current top left corner.
void MoveIntoWorkArea(QWidget *window);

// Centres the window on the active window's screen when either coordinate
// is negative; otherwise puts its top left corner at `pt` (its bottom left
// corner with `above`), moved into the work area.
void PlaceWindowAt(QWidget *window, QPoint pt, bool above = false);
void CentreOnScreen(QWidget *window);
// Centres the window over another one, moved into the work area.
void CentreOver(QWidget *window, const QWidget *over);

// Corners of a control in screen coordinates, plus an offset.
QPoint TopLeftPos(const QWidget *control, QPoint offset = {});
QPoint BottomLeftPos(const QWidget *control, QPoint offset = {});
QPoint TopRightPos(const QWidget *control, QPoint offset = {});
QPoint BottomRightPos(const QWidget *control, QPoint offset = {});

// A length designed at 96 pixels per inch, on the screen of `widget` (the
// primary screen without one).
int ScaledPixels(int length, const QWidget *widget = nullptr);

// Width of the widest line of a text whose lines end with CR LF (a lone LF
// also ends a line), and the number of its lines.
int MultiLineTextWidth(const QString &text, const QFontMetrics &metrics);
int TextLineCount(const QString &text);

// Draws the pictures of every button below `window` larger when the screen
// has 120 % or more of the pixels per inch the window was designed for.
void ScaleButtonPictures(QWidget *window, int designPpi, int currentPpi);

} // namespace relayon
