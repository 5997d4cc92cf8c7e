#pragma once

#include <QFont>
#include <QMargins>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;

namespace relayon {

// Font style bits as the settings file stores them.
enum TFontStyleBit { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
int FontStyleOf(const QFont &font);
void ApplyFontStyle(QFont &font, int style);

// How the text viewer prints. Lengths are tenths of a millimetre.
struct TPrinterSettings {
    QString PrtName; // empty: the system's default printer
    QMargins Margins{200, 150, 100, 150}; // left, top, right, bottom
    int Feed = 0; // kept for the settings file; printing does not use it
    QString FontName = QStringLiteral("Courier New");
    int FontSize = 10; // points
    int FontStyle = 0; // TFontStyleBit values
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
};

// What goes on paper: the header shows the title, the page number and the
// file's path.
struct TPrintJob {
    QString title;
    QString fileName;
    QStringList lines;
};

// Splits a line that is wider than `usableWidth` into rows. Rows grow by
// whole words, a word being everything up to and including the next blank,
// backslash or "}"; a word too wide for a row of its own is split by
// characters. Every row after the first starts with "* ". A row holds at
// least one character, so even a character wider than the page ends.
QStringList WrapPrintLine(const QString &line, qreal usableWidth,
                          const std::function<qreal(const QString &)> &width);

// Prints the job on a printer or a PDF writer: page header, rule, lines
// wrapped to the margins. Returns the number of pages, 0 when the device
// cannot be painted on.
int PrintText(QPagedPaintDevice &device, const TPrinterSettings &settings, const TPrintJob &job);

} // namespace relayon
