#pragma once

#include <QString>

#include <cstdio>

namespace relayon {

// Text for a terminal or a log that captures it, in the system's character
// set, flushed at once so that standard output and standard error keep
// their order. Written as it is: only for the program's own texts (the
// progress line's CR); anything else goes through VisibleText() first.
void WriteConsoleText(FILE *stream, const QString &text);

// One line on standard output or standard error: usage, "File not found:",
// messages before a window or a run exists. Its control characters are
// replaced (VisibleText), as it may hold a server's reply or a file name.
void PrintOut(const QString &text);
void PrintError(const QString &text);

} // namespace relayon
