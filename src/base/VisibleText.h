#pragma once

#include <QString>

namespace relayon {

// Whether a text may keep its line breaks where it is shown.
enum class TLineBreaks : qint32 {
    Keep, // LF and CR LF stay (a console, a message, a log that indents them)
    Join, // each becomes one blank (a label, a list entry, a log of one line per entry)
};

// The text as a person may safely see it: every control character a
// server, a tool or a file name could bring along (C0 but the tab, DEL,
// C1, the bidirectional overrides and isolates, the line and paragraph
// separators) is written as "\xHH" or "\uHHHH", so nothing it holds can
// move the cursor, recolour or clear a terminal, set its title or reorder
// what follows. A lone CR is replaced even when line breaks are kept: it
// would let a text overwrite the line it is on.
QString VisibleText(const QString &text, TLineBreaks breaks = TLineBreaks::Keep);

// True when VisibleText() would change nothing.
bool IsVisibleText(const QString &text, TLineBreaks breaks = TLineBreaks::Keep);

} // namespace relayon
