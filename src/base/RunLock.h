#pragma once

#include "base/ExtFileStream.h"

#include <QString>

namespace relayon {

// Keeps a second run of a task from starting while one is going on: an
// advisory lock (flock) on a file in the user's runtime folder whose name is
// made from the task's canonical path, so every name of one task file leads
// to one lock and nothing is left beside the task (a task kept in a checkout
// stays clean). The kernel drops the lock when the holder ends in any way,
// killed included, so the file that stays behind never blocks a later run.
// Without a private runtime folder the task file itself is locked.
class TRunLock {
public:
    enum class TResult {
        Acquired,
        Busy,       // another process holds the lock
        Unavailable // no lock could be taken; see error()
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

    // The lock file of `taskFile`; empty when the user has no private
    // runtime folder (`why` says what is wrong with it).
    static QString LockFileOf(const QString &taskFile, QString *why = nullptr);
    // $XDG_RUNTIME_DIR when it is the user's own, else a folder of the
    // user's own in the temporary folder, made when missing; empty when
    // neither is private to the user.
    static QString RuntimeFolder(QString *why = nullptr);

private:
    TResult lockAt(const QString &lockFile, bool create);

    TUniqueFd m_fd;
    QString m_fileName;
    QString m_error;
};

} // namespace relayon
