/*
 * Joins, splits and shortens path texts without looking at what lies on the disk. The joining
 * functions rest on IsAbsolutePath and AddTrailingDelimiter: an absolute name passes through, a
 * relative one goes behind a folder that first gets its "/". No state is shared, so calls need no
 * order.
 */
#include "base/PathUtils.h"

#include <QDir>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

QString AddTrailingDelimiter(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

bool IsAbsolutePath(const QString &name)
{
    return name.startsWith(u'/');
}

QString MakeAbsolutePath(const QString &baseFolder, const QString &name)
{
    return IsAbsolutePath(name) ? name : AddTrailingDelimiter(baseFolder) + name;
}

QString ExpandPath(const QString &name)
{
    if (IsAbsolutePath(name))
        return name;
    const QString full = QDir::cleanPath(QDir::currentPath() + u'/' + name);
    // cleanPath drops a trailing "/", which marks the name as a folder.
    return name.endsWith(u'/') ? AddTrailingDelimiter(full) : full;
}

QString AddPathAndExt(const QString &defaultFolder, const QString &name, const QString &defaultExt)
{
    const QString ext = defaultExt.startsWith(u'.') ? defaultExt.mid(1) : defaultExt;
    QString result = name;
    // A dot in a folder counts too: "v1.2/list" gets no extension.
    if (!result.contains(u'.') && !ext.isEmpty())
        result += u'.' + ext;
    if (IsAbsolutePath(result) || defaultFolder.isEmpty())
        return result;
    return AddTrailingDelimiter(defaultFolder) + result;
}

QString ParentDir(const QString &path)
{
    QString dir = path;
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    const qsizetype cut = dir.lastIndexOf(u'/');
    if (cut < 0 || dir == u"/"_s)
        return dir;
    return cut == 0 ? u"/"_s : dir.left(cut);
}

QString ShortenPath(const QString &path, qsizetype limit)
{
    if (path.size() < limit)
        return path;
    const QStringList parts = path.split(u'/');
    // An absolute path keeps its root; every folder may go.
    const qsizetype firstFolder = parts.first().isEmpty() ? 1 : 0;
    // Folders go from the right until the text is shorter than the limit. For
    // "/home/ann/src/app/main.cpp" and limit 20, keep = 4 and 3 give 26 and 22 characters, then
    // keep = 2 gives "/home/.../main.cpp" with 18.
    for (qsizetype keep = parts.size() - 2; keep >= firstFolder; --keep) {
        const QString shortened = QStringList(parts.mid(0, keep)).join(u'/');
        const QString candidate = (keep > 0 ? shortened + u'/' : QString()) + u".../"_s + parts.last();
        if (candidate.size() < limit)
            return candidate;
    }
    // Below limit 3 the count would be negative, and right() would then return the whole path.
    return u"..."_s + path.right(qMax<qsizetype>(limit - 3, 0));
}

bool IsRealDirName(const QString &name)
{
    return name != u"."_s && name != u".."_s;
}

QString MakeLongPath(const QString &path)
{
    return path;
}

} // namespace relayon
