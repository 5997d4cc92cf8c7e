#pragma once

#include "base/ExtFileStream.h"

#include <QString>

namespace relayon {

// Keeps a second run of a task from starting while one is going on: an
// advisory lock (flock) on a hidden file beside the task, ".<task>.lock".
// The kernel drops the lock when the holder ends in any way, killed
// included, so the file that stays behind never blocks a later run. Where
// the task's folder takes no new file, the lock file lies in the user's
// runtime folder under a name made from the task's path.
class TRunLock {
public:
    enum class TResult {
        Acquired,
        Busy,       // another process holds the lock
        Unavailable // no lock file could be made; see error()
    };

    TRunLock() = default;
    TRunLock(TRunLock &&) = default;
    TRunLock &operator=(TRunLock &&) = default;

    // Takes the lock of `taskFile` without waiting. Another TRunLock of the
    // same task, in this process or another, makes it Busy.
    TResult acquire(const QString &taskFile);
    bool held() const { return m_fd.isValid(); }
    // The lock file tried last.
    QString fileName() const { return m_fileName; }
    QString error() const { return m_error; }

    // ".<name>.lock" beside the task, links resolved so that every name of
    // one task file leads to one lock.
    static QString LockFileBeside(const QString &taskFile);

private:
    TResult lockAt(const QString &lockFile);

    TUniqueFd m_fd;
    QString m_fileName;
    QString m_error;
};

} // namespace relayon
