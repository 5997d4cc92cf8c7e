#pragma once

#include <QString>

namespace relayon::test {

// A server's reply that sets the terminal's title, clears the screen,
// moves up a line, turns red (also through the 8-bit CSI), reverses what
// follows, and with a lone CR would write "forged" over its line.
extern const QString kHostileReply;
// A file name of the same kind (no CR: a task file keeps one name a line).
extern const QString kHostileFileName;
// How the two begin once made visible.
extern const QString kVisibleReplyStart;
extern const QString kVisibleFileName;

// The control characters of `text` that no terminal, window or log should
// get raw (all but the tab and the line ends LF and CR LF), with their
// offsets; empty when there are none.
QString RawControls(const QString &text);

} // namespace relayon::test
