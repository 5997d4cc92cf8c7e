/*
 * Shortens a path from the left until it fits a pixel width, keeping the file name whole.
 */
#include "ui/MinimizeName.h"

#include <QFontMetrics>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Replaces the first folder of `dir` (after an optional root "/" and an
// earlier "...") by "...".
void cutFirstDirectory(QString &dir)
{
    if (dir == u"/"_s) {
        dir.clear();
        return;
    }
    const bool root = dir.startsWith(u'/');
    if (root)
        dir.remove(0, 1);
    if (dir.startsWith(u".../"_s))
        dir.remove(0, 4);
    // "/home/ann/src/" loses its root and "home", becoming ".../ann/src/", and then gets the root
    // back. With no folder left the result is empty.
    const qsizetype slash = dir.indexOf(u'/');
    dir = slash >= 0 ? u".../"_s + dir.mid(slash + 1) : QString();
    if (root)
        dir.prepend(u'/');
}

} // namespace

QString MinimizeName(const QString &path, const QFontMetrics &metrics, int maxWidth)
{
    // Without a slash this is -1, so the name is the whole text, the folder part is empty and the
    // loop never runs.
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    const QString name = path.mid(lastSlash + 1);
    QString dir = path.left(lastSlash + 1);
    QString result = path;
    while (!dir.isEmpty() && metrics.horizontalAdvance(result) > maxWidth) {
        // cutFirstDirectory would turn "/.../" into "/", making the file look as if it lay in the
        // root.
        if (dir == u"/.../"_s)
            dir = u".../"_s;
        else
            cutFirstDirectory(dir);
        result = dir + name;
    }
    return result;
}

} // namespace relayon
