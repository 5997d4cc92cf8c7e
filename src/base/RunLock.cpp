#include "base/RunLock.h"

#include "base/ErrorCodes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString canonicalTask(const QString &taskFile)
{
    const QFileInfo info(taskFile);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// A folder in which nobody else can plant or remove a lock file: a real
// folder (not a link) of this user's that only this user may write.
bool isPrivateFolder(const QString &folder, QString *why)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        *why = folder + u": "_s + SystemErrorText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = folder + u": not a folder of this user's alone"_s;
        return false;
    }
    return true;
}

} // namespace

QString TRunLock::RuntimeFolder(QString *why)
{
    QString reason;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, &reason))
        return runtime;
    // Like other tools without a session: a folder named after the user id,
    // made 0700 and trusted only when it really is ours.
    const QString own = QDir::tempPath() + u"/relayon-"_s + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        reason = own + u": "_s + SystemErrorText(errno);
    } else if (isPrivateFolder(own, &reason)) {
        return own;
    }
    if (why)
        *why = reason;
    return {};
}

QString TRunLock::LockFileOf(const QString &taskFile, QString *why)
{
    const QString folder = RuntimeFolder(why);
    if (folder.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(canonicalTask(taskFile)),
                                                    QCryptographicHash::Sha256).toHex().left(32);
    return folder + u"/relayon-"_s + QString::fromLatin1(key) + u".lock"_s;
}

TRunLock::TResult TRunLock::acquire(const QString &taskFile)
{
    QString why;
    const QString lockFile = LockFileOf(taskFile, &why);
    if (!lockFile.isEmpty())
        return lockAt(lockFile, true);
    // The task file itself still excludes runs that reach it by one name;
    // a save that replaces it gives a later run a new file to lock.
    const TResult onTask = lockAt(canonicalTask(taskFile), false);
    if (onTask == TResult::Unavailable)
        m_error = why + u"; "_s + m_error;
    return onTask;
}

TRunLock::TResult TRunLock::lockAt(const QString &lockFile, bool create)
{
    m_fd.close();
    m_fileName = lockFile;
    // Close-on-exec: gpg and the other helpers must not inherit the lock
    // and hold it after this process is gone. flock needs no write access.
    const QByteArray path = QFile::encodeName(lockFile);
    const int flags = O_CLOEXEC | O_NOFOLLOW | (create ? O_RDWR | O_CREAT : O_RDONLY);
    TUniqueFd fd(::open(path.constData(), flags, 0600));
    if (!fd.isValid()) {
        m_error = SystemErrorText(errno);
        return TResult::Unavailable;
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return TResult::Busy;
        m_error = SystemErrorText(errno);
        return TResult::Unavailable;
    }
    m_fd = std::move(fd);
    m_error.clear();
    return TResult::Acquired;
}

} // namespace relayon
