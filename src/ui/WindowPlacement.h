#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QFontMetrics;
class QPushButton;
class QWidget;

namespace relayon {

class TIniFile;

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

// The frame geometry and state of a top-level window, kept under the key
// "Geometry" of a settings section in the form QWidget::saveGeometry()
// gives. A window manager adds its title bar only once a window shows, so a
// position kept without the frame came back one title bar off at every
// start.
void SaveWindowGeometry(TIniFile &ini, const QString &section, const QWidget *window);
// False when the section keeps no geometry (or one that cannot be read).
bool RestoreWindowGeometry(const TIniFile &ini, const QString &section, QWidget *window);
// Earlier versions kept the keys Left, Top, Width, Height and Maximized; a
// window reads them once, when no geometry is kept yet, and drops them on
// saving.
void RemoveOldPlacement(TIniFile &ini, const QString &section);

// Each time the window shows: no larger than the free area of its screen
// (less a frame the window manager may not have added yet), wholly inside
// it when the window was placed, and every push button wide enough for its
// text with room on either side.
void KeepOnScreen(QWidget *window);
void FitIntoScreen(QWidget *window);
void GiveButtonsRoom(QWidget *window);
// What a push button's text (and picture) takes of its width, and the
// width that leaves room on either side of it.
int ButtonTextWidth(const QPushButton *button);
int RoomyButtonWidth(const QPushButton *button);

// A scroll area holding a dialog's page that asks for the page's full size:
// the dialog opens whole where the screen has room, and the page scrolls
// where it has not.
QWidget *ScrollingPage(QWidget *page, QWidget *parent = nullptr);

} // namespace relayon
