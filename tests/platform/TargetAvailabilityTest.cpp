/*
 * Checks target folders against an fstab written into a temporary directory, so the system's own
 * table plays no part. Paths that no entry covers count as available, and one below an entry whose
 * disk is missing does not. The share is really mounted, then detached at the end before the
 * temporary directory is removed.
 */
#include "platform/TargetAvailability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(TargetAvailability, UnmountedFstabEntriesAreMountedOnceOrReportedUnavailable)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/share"_s) && QDir().mkpath(root + u"/broken"_s));
    TMountTable table;
    table.fstabFile = root + u"/fstab"_s;
    QFile fstab(table.fstabFile);
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    fstab.write("# network share and a disk that is gone\n"
                "tmpfs " + QFile::encodeName(root) + "/share tmpfs size=1m 0 0\n"
                "/dev/relayon-no-such-disk " + QFile::encodeName(root) + "/broken ext4 defaults 0 0\n"
                "/swapfile none swap sw 0 0\n");
    fstab.close();

    EXPECT_TRUE(IsTargetAvailable(u"relative/folder"_s, table));
    EXPECT_TRUE(IsTargetAvailable(root + u"/elsewhere"_s, table));
    EXPECT_FALSE(IsTargetAvailable(root + u"/broken/releases"_s, table));

    // The checks above hold for any user, so they run before the skip.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the share needs root";
    EXPECT_TRUE(IsTargetAvailable(root + u"/share/releases"_s, table)) << "mounted on demand";
    EXPECT_TRUE(table.mountedPoints().contains(root + u"/share"_s));
    // This asks for the mount point itself, while the call before asked for a folder below it.
    EXPECT_TRUE(IsTargetAvailable(root + u"/share"_s, table)) << "already mounted";
    ::umount2(QFile::encodeName(root + u"/share"_s).constData(), MNT_DETACH);
}
