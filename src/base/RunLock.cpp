#include "base/RunLock.h"

#include "base/ErrorCodes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

// For a task in a folder that takes no new file (a read-only checkout).
QString lockFileOfUser(const QString &taskFile)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(canonicalTask(taskFile)),
                                                    QCryptographicHash::Sha256).toHex().left(32);
    return folder + u"/relayon-"_s + QString::fromLatin1(key) + u".lock"_s;
}

} // namespace

QString TRunLock::LockFileBeside(const QString &taskFile)
{
    const QFileInfo task(canonicalTask(taskFile));
    return task.path() + u"/."_s + task.fileName() + u".lock"_s;
}

TRunLock::TResult TRunLock::acquire(const QString &taskFile)
{
    const TResult beside = lockAt(LockFileBeside(taskFile));
    if (beside != TResult::Unavailable)
        return beside;
    return lockAt(lockFileOfUser(taskFile));
}

TRunLock::TResult TRunLock::lockAt(const QString &lockFile)
{
    m_fd.close();
    m_fileName = lockFile;
    // Close-on-exec: gpg and the other helpers must not inherit the lock
    // and hold it after this process is gone.
    const QByteArray path = QFile::encodeName(lockFile);
    TUniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    // Another user's lock file can still be locked: flock needs no write access.
    if (!fd.isValid() && errno == EACCES)
        fd = TUniqueFd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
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
