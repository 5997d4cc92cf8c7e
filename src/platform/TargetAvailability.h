#pragma once

#include <QString>
#include <QStringList>

namespace relayon {

// Where a target folder may live on a file system that is configured but
// not mounted (a network share or a removable disk listed in fstab).
struct TMountTable {
    QString fstabFile = QStringLiteral("/etc/fstab");
    QString mountInfoFile = QStringLiteral("/proc/self/mountinfo");

    // Mount points of fstab entries that can hold folders.
    QStringList configuredMountPoints() const;
    QStringList mountedPoints() const;
};

// A folder is unavailable when it lies below a mount point listed in the
// fstab that is not mounted. Then one "mount MOUNTPOINT" is tried, as a
// remembered network drive is reconnected, and the folder is available when
// that succeeds. Relative folders and folders elsewhere are available.
bool IsTargetAvailable(const QString &folder, const TMountTable &table = {});

} // namespace relayon
