/*
 * Mounts a tmpfs over a temporary folder, so that tests meet a full disk.
 */
#include "testsupport/SmallFileSystem.h"

#include <QByteArray>
#include <QFile>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

SmallFileSystem::SmallFileSystem(qint64 bytes, int inodes)
{
    if (geteuid() != 0) {
        m_reason = u"needs root to mount a size-limited file system"_s;
        return;
    }
    QByteArray options = "size=" + QByteArray::number(bytes);
    if (inodes > 0)
        options += ",nr_inodes=" + QByteArray::number(inodes);
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_reason = u"mounting a tmpfs failed: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // This runs before m_dir deletes its folder, which must be unmounted by then; MNT_DETACH works
    // even while files there are open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

// Needs isMounted(), or the blocks go to the disk below the folder. Writes 64 KiB at a time until
// a write fails, and leaves the file there to hold the space.
bool SmallFileSystem::fill(const QString &name) const
{
    QFile file(m_dir.path() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(64 * 1024, 'x');
    while (file.write(block) > 0 && file.error() == QFileDevice::NoError) {
    }
    file.close();
    return true;
}

} // namespace relayon::test
