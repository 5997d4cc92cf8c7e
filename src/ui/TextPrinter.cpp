/*
 * Wraps text lines to the paper width and paints them on a paged device under a header repeated on
 * each page. PrintText builds one TPagePainter per job; its print sets the geometry, starts the
 * first page and sends each line through WrapPrintLine and the resulting rows through printRow,
 * which starts further pages. Wrapping knows no device: it measures with a function handed to it.
 */
#include "ui/TextPrinter.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The end of the word that starts at `from`: after the next blank,
// backslash or "}", or the end of the text.
qsizetype wordEnd(const QString &text, qsizetype from)
{
    // The separator belongs to the word before it: in "ab cd" the word from 0 ends at 3.
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ' || c == u'\\' || c == u'}')
            return i + 1;
    }
    return text.size();
}

// How many characters of `text` from `from` fit behind `row`; at least one.
qsizetype fittingChars(const QString &row, const QString &text, qsizetype from, qsizetype to,
                       qreal usableWidth, const std::function<qreal(const QString &)> &width)
{
    // Starting at one guarantees progress even where a single character is wider than the row.
    qsizetype count = 1;
    while (from + count < to && width(row + text.mid(from, count + 1)) <= usableWidth)
        ++count;
    return count;
}

constexpr int kRuleGap = 20; // between the header's rule and the text

class TPagePainter {
public:
    TPagePainter(QPagedPaintDevice &device, const TPrinterSettings &settings, const TPrintJob &job)
        : m_device(device), m_settings(settings), m_job(job)
    {
    }

    int print()
    {
        // The orientation comes before begin and setUpGeometry, since it decides which side of the
        // paper is the width. The first page is started ahead of the loop, so a job without lines
        // still prints a header.
        m_device.setPageOrientation(m_settings.Orientation);
        if (!m_painter.begin(&m_device))
            return 0;
        setUpGeometry();
        startPage();
        for (const QString &line : m_job.lines)
            for (const QString &row : WrapPrintLine(line, m_right - m_left, [this](const QString &t) {
                     return m_metrics.horizontalAdvance(t);
                 }))
                printRow(row);
        m_painter.end();
        return m_page;
    }

private:
    void setUpGeometry()
    {
        // A width of 210 mm gives 2100. A device that reports no size counts as 2000 by 2900. The
        // margins are subtracted as they are, so they have to be in the same unit.
        const int width = m_device.widthMM() > 0 ? m_device.widthMM() * 10 : 2000;
        const int height = m_device.heightMM() > 0 ? m_device.heightMM() * 10 : 2900;
        // One logical unit is a tenth of a millimetre from here on.
        m_painter.setWindow(0, 0, width, height);
        m_left = m_settings.Margins.left();
        m_top = m_settings.Margins.top();
        m_right = width - m_settings.Margins.right();
        m_bottom = height - m_settings.Margins.bottom();

        m_font = QFont(m_settings.FontName);
        m_font.setStyleHint(QFont::TypeWriter);
        m_font.setHintingPreference(QFont::PreferNoHinting);
        // A FontSize of 10 gives lround(35.3) = 35 units, and m_step becomes 38.
        m_font.setPixelSize(int(std::lround(m_settings.FontSize * 3.53)));
        ApplyFontStyle(m_font, m_settings.FontStyle);
        m_boldFont = m_font;
        m_boldFont.setBold(true);
        m_metrics = QFontMetricsF(m_font);
        m_step = m_font.pixelSize() + 3;
    }

    void drawText(qreal x, const QString &text, const QFont &font)
    {
        m_painter.setFont(font);
        // QPainter expects the baseline here; adding the ascent makes m_y the top of the row.
        m_painter.drawText(QPointF(x, m_y + QFontMetricsF(font).ascent()), text);
    }

    void startPage()
    {
        if (m_page > 0)
            m_device.newPage();
        ++m_page;
        m_y = m_top;
        drawText(m_left, m_job.title, m_boldFont);
        const QString page = SafeFormat(txd("Page: %u"), {m_page});
        drawText(m_right - QFontMetricsF(m_boldFont).horizontalAdvance(page), page, m_boldFont);
        m_y += m_step;
        const QString label = txd("File: ");
        // The limit of 80 characters includes the label: "File: " takes 6 and leaves 74 for the
        // path.
        drawText(m_left, label + ShortenPath(m_job.fileName, 80 - label.size()), m_boldFont);
        m_y += m_step;
        m_painter.drawLine(QPointF(m_left, m_y), QPointF(m_right, m_y));
        m_y += kRuleGap;
    }

    void printRow(const QString &row)
    {
        // Testing before painting starts a page only when there is a row to put on it.
        if (m_y >= m_bottom)
            startPage();
        drawText(m_left, row, m_font);
        m_y += m_step;
    }

    QPagedPaintDevice &m_device;
    const TPrinterSettings &m_settings;
    const TPrintJob &m_job;
    QPainter m_painter;
    QFont m_font;
    QFont m_boldFont;
    QFontMetricsF m_metrics{QFont()};
    qreal m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    qreal m_y = 0;
    int m_step = 0;
    int m_page = 0;
};

} // namespace

int FontStyleOf(const QFont &font)
{
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0)
           | (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
}

void ApplyFontStyle(QFont &font, int style)
{
    // All four are set, so a missing bit also clears that style.
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
}

// With one unit per character and a usable width of 6, "abc defgh" gives "abc ", "* defg" and "*
// h": a word that does not fit moves to the next row, and is split only when a row of its own is
// too narrow for it.
QStringList WrapPrintLine(const QString &line, qreal usableWidth,
                          const std::function<qreal(const QString &)> &width)
{
    QStringList rows;
    QString prefix;
    qsizetype pos = 0;
    while (width(prefix + line.mid(pos)) > usableWidth) {
        QString row = prefix;
        while (pos < line.size()) {
            const qsizetype end = wordEnd(line, pos);
            if (width(row + line.mid(pos, end - pos)) <= usableWidth) {
                row += line.mid(pos, end - pos);
                pos = end;
                continue;
            }
            if (row.size() == prefix.size()) {
                const qsizetype count = fittingChars(row, line, pos, end, usableWidth, width);
                row += line.mid(pos, count);
                pos += count;
            }
            break;
        }
        rows << row;
        prefix = u"* "_s;
        // Without this return, a "* " wider than the row would keep the loop running for ever.
        if (pos >= line.size())
            return rows;
    }
    rows << prefix + line.mid(pos);
    return rows;
}

int PrintText(QPagedPaintDevice &device, const TPrinterSettings &settings, const TPrintJob &job)
{
    return TPagePainter(device, settings, job).print();
}

} // namespace relayon
