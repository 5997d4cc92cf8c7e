/*
 * Decides whether a folder can be used by comparing the mount points configured in fstab with
 * those in mountinfo. Both lists are unescaped and cleaned in the same way, so they can be
 * compared as plain strings. If the deepest configured mount point above the folder is not
 * mounted, one mount command is run and the mounted list is read afresh to confirm it. This can
 * block the caller for about a minute.
 */
#include "platform/TargetAvailability.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// fstab and mountinfo write blanks in paths as octal escapes ("\040").
QString unescapeMountPath(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three more bytes after the backslash. "\040" is octal for 32, a blank; a sequence
        // that is not octal or exceeds 255, such as "\777", is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

QList<QByteArrayList> readFields(const QString &fileName)
{
    QList<QByteArrayList> rows;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        rows << line.simplified().split(' ');
    }
    return rows;
}

bool isBelow(const QString &folder, const QString &mountPoint)
{
    if (mountPoint == u"/"_s)
        return true;
    // The added slash keeps /mnt/database from counting as below /mnt/data.
    return folder == mountPoint || folder.startsWith(mountPoint + u'/');
}

// The deepest configured mount point that holds the folder.
QString owningMountPoint(const QString &folder, const QStringList &points)
{
    QString best;
    for (const QString &p : points)
        if (isBelow(folder, p) && p.size() > best.size())
            best = p;
    return best;
}

bool tryMount(const QString &mountPoint, const TMountTable &table)
{
    QStringList args;
    // The option is passed only for another table than the system's, which mount reads by itself.
    if (table.fstabFile != u"/etc/fstab"_s)
        args << u"--fstab"_s << table.fstabFile;
    args << mountPoint;
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(u"mount"_s, args);
    if (!mount.waitForStarted(5000))
        return false;
    if (!mount.waitForFinished(60000)) {
        mount.kill();
        // Gives the killed process a moment to end before the QProcess is destroyed.
        mount.waitForFinished(1000);
        return false;
    }
    // A zero exit code is not enough: the mount point must also appear in the newly read table.
    return mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0
        && table.mountedPoints().contains(mountPoint);
}

} // namespace

QStringList TMountTable::configuredMountPoints() const
{
    QStringList points;
    for (const QByteArrayList &f : readFields(fstabFile)) {
        if (f.size() < 2)
            continue;
        const QString point = QDir::cleanPath(unescapeMountPath(f[1]));
        // A line without a third field gives an empty type here and still counts.
        const QByteArray type = f.value(2);
        if (point.startsWith(u'/') && point != u"/"_s && type != "swap")
            points << point;
    }
    return points;
}

QStringList TMountTable::mountedPoints() const
{
    QStringList points;
    // The mount point is the fifth field of a mountinfo line; shorter lines are skipped.
    for (const QByteArrayList &f : readFields(mountInfoFile))
        if (f.size() > 4)
            points << QDir::cleanPath(unescapeMountPath(f[4]));
    return points;
}

bool IsTargetAvailable(const QString &folder, const TMountTable &table)
{
    if (!folder.startsWith(u'/'))
        return true;
    const QString clean = QDir::cleanPath(folder);
    const QString point = owningMountPoint(clean, table.configuredMountPoints());
    if (point.isEmpty() || table.mountedPoints().contains(point))
        return true;
    return tryMount(point, table);
}

} // namespace relayon
