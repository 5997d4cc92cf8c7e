/*
 * Converts absolute paths to paths relative to a task's folder and back again. MakeTaskRelative
 * does the writing side and ResolveTaskRelative the reading side; both work on the text alone, so
 * the paths need not exist. TaskLogFile is the one function here that asks the file system.
 */
#include "tasks/TaskPaths.h"

#include "base/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

bool isWindowsFullPath(const QString &path)
{
    if (path.startsWith(u'\\'))
        return true;
    // The drive letter must be ASCII, and nothing is asked of what follows the colon, so "C:x"
    // counts as a full path too.
    return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

} // namespace

QString MakeTaskRelative(const QString &taskDir, const QString &fullPath)
{
    if (fullPath.isEmpty() || !fullPath.startsWith(u'/') || !taskDir.startsWith(u'/'))
        return fullPath;
    // A relative path is read with "\" as "/"; a name that holds one stays
    // absolute, so that it names the same file when the task is loaded.
    if (fullPath.contains(u'\\'))
        return fullPath;
    const QStringList base = QDir::cleanPath(taskDir).split(u'/', Qt::SkipEmptyParts);
    const QStringList target = QDir::cleanPath(fullPath).split(u'/', Qt::SkipEmptyParts);
    // The file name itself is never a shared folder.
    qsizetype common = 0;
    while (common < base.size() && common + 1 < target.size() && base[common] == target[common])
        ++common;
    QStringList parts;
    // From /a/b/ to /a/c/x.exe only "a" is shared, so one ".." leaves b and the rest follows:
    // "../c/x.exe".
    for (qsizetype i = common; i < base.size(); ++i)
        parts << u".."_s;
    for (qsizetype i = common; i < target.size(); ++i)
        parts << target[i];
    return parts.join(u'/');
}

QString PathFromTaskFile(const QString &stored)
{
    if (stored.startsWith(u'/') || isWindowsFullPath(stored))
        return stored;
    return QString(stored).replace(u'\\', u'/');
}

QString RemotePathFromTaskFile(const QString &stored)
{
    return QString(stored).replace(u'\\', u'/');
}

QString ResolveTaskRelative(const QString &taskDir, const QString &stored)
{
    if (stored.isEmpty() || stored.startsWith(u'/') || isWindowsFullPath(stored))
        return stored;
    QString base = taskDir;
    if (!base.endsWith(u'/'))
        base += u'/';
    // cleanPath folds the ".." parts: "..\c\x.exe" read in /a/b/ becomes /a/c/x.exe.
    return QDir::cleanPath(base + PathFromTaskFile(stored));
}

QString FolderWithDelimiter(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : filePath.left(slash + 1);
}

QString TaskLogFile(const QString &taskName)
{
    // A name alone is not enough: the file has to exist, so a task that is named but not yet
    // written has no log.
    return !taskName.isEmpty() && QFileInfo(taskName).isFile() ? NewExt(taskName, u"log"_s) : QString();
}

} // namespace relayon
