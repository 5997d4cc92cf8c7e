#pragma once

#include <QString>
#include <QTemporaryDir>

namespace relayon::test {

// A size-limited tmpfs mounted on a temporary folder, to make writes fail
// with ENOSPC for real; with `inodes` it also holds no more than that many
// files and folders (its own root included). Mounting needs root; without it `isMounted()` is
// false and `reason()` says why, so a test can skip with a message.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes, int inodes = 0);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }

    // Writes a file that takes up all the space left.
    bool fill(const QString &name) const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace relayon::test
