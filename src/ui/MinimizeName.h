#pragma once

#include <QString>

class QFontMetrics;

namespace relayon {

// Shortens a path-like text until it is at most `maxWidth` pixels wide in
// `metrics`: the folders after the root give way to "..." one at a time
// from the left ("/home/ann/src/x.log", "/.../ann/src/x.log",
// "/.../src/x.log", "/.../x.log", ".../x.log", "x.log"). A text without
// "/" or whose file name alone is too wide stays as wide as it gets.
QString MinimizeName(const QString &path, const QFontMetrics &metrics, int maxWidth);

} // namespace relayon
