/*
 * Wraps a POSIX file descriptor as a stream that throws when opening fails but reports read and
 * write errors as errno values. The stream's constructor opens the file through openFile and keeps
 * the descriptor in a TUniqueFd, the sole owner that closes it. Read and Write loop over partial
 * transfers and interrupted calls, so callers deal with whole requests. They share the
 * descriptor's file position with Seek, whereas Size leaves it alone.
 */
#include "base/ExtFileStream.h"

#include "base/ErrorCodes.h"
#include "base/PathUtils.h"
#include "platform/Translate.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace relayon {
namespace {

// open() flags for a stream mode; none for an access value out of range.
std::optional<int> openFlags(quint16 mode)
{
    // A high byte of 0xFF means create, and the low byte is then ignored: existing content is cut
    // to nothing. Otherwise the low four bits select the access, so 0x0042 opens for reading and
    // writing.
    if ((mode & 0xFF00) == 0xFF00)
        return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x000F) {
    case 0: return O_RDONLY;
    case 1: return O_WRONLY;
    case 2: return O_RDWR;
    default: return std::nullopt;
    }
}

int openFile(const QString &name, quint16 mode, quint32 rights)
{
    const std::optional<int> flags = openFlags(mode);
    if (!flags) {
        // Setting errno lets the constructor report a bad mode in the same way as a failed open().
        errno = EINVAL;
        return -1;
    }
    // Rights matter just when a file is created, and the process umask still applies to them. 0
    // stands for the usual 0666.
    const mode_t permissions = rights == 0 ? 0666 : mode_t(rights & 07777);
    int fd = -1;
    // A signal can interrupt open() before it finishes, so that case is tried again. O_CLOEXEC
    // keeps the descriptor from leaking into programs started later.
    do {
        fd = ::open(QFile::encodeName(name).constData(), *flags | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

TUniqueFd &TUniqueFd::operator=(TUniqueFd &&other) noexcept
{
    // Without the self check, close() would end the very descriptor that is to be kept. The old
    // descriptor is closed first, and an error from that is dropped.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

int TUniqueFd::release()
{
    // The caller becomes the owner and must close the descriptor; this object is left empty.
    return std::exchange(m_fd, -1);
}

int TUniqueFd::close()
{
    // Closing an empty object succeeds, so a second call does no harm.
    if (m_fd < 0)
        return 0;
    // Linux releases the descriptor even when close() fails, so it is never
    // retried (a retry could close a descriptor another thread just got).
    const int result = ::close(std::exchange(m_fd, -1));
    return result == 0 ? 0 : errno;
}

EExtFileStreamError::EExtFileStreamError(const QString &message, int errorCode)
    : EInOutError(message), m_errorCode(errorCode)
{
}

EExtFileStreamError::EExtFileStreamError(const QString &format, std::initializer_list<TFormatArg> args, int errorCode)
    : EExtFileStreamError(SafeFormat(format, args), errorCode)
{
}

TExtFileStream::TExtFileStream(const QString &fileName, quint16 mode, quint32 rights)
    : FFileName(fileName), m_fd(openFile(fileName, mode, rights))
{
    if (m_fd.isValid())
        return;
    // errno is saved first because the calls below may change it before the message is built.
    const int error = errno;
    const QString full = ExpandPath(fileName);
    if ((mode & 0xFF00) == 0xFF00)
        throw EExtFileStreamError(tx("Cannot create file \"%s\". %s"), {full, SysErrorMessage(error)}, error);
    throw EExtFileStreamError(tx("Cannot open file \"%s\". %s"), {full, SysErrorMessage(error)}, error);
}

int TExtFileStream::Read(void *buffer, qint64 count, qint64 &readCount)
{
    // Repeats read() until the request is filled or the file ends. A return of 0 with readCount
    // below count therefore means end of file: asking for 100 bytes with 30 left gives 30.
    readCount = 0;
    if (count < 0) {
        readCount = -1;
        return EINVAL;
    }
    auto *bytes = static_cast<char *>(buffer);
    while (readCount < count) {
        const ssize_t n = ::read(m_fd.get(), bytes + readCount, size_t(count - readCount));
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // An error discards the count of bytes already read in this call, although the file
            // position has moved past them.
            readCount = -1;
            return errno;
        }
        readCount += n;
    }
    return 0;
}

int TExtFileStream::Write(const void *buffer, qint64 count, qint64 &writeCount)
{
    writeCount = 0;
    if (count < 0) {
        writeCount = -1;
        return EINVAL;
    }
    const auto *bytes = static_cast<const char *>(buffer);
    // write() may accept part of the data, so the rest is offered again from the new offset. After
    // an error writeCount is -1, even if some bytes reached the file.
    while (writeCount < count) {
        const ssize_t n = ::write(m_fd.get(), bytes + writeCount, size_t(count - writeCount));
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            writeCount = -1;
            return errno;
        }
        writeCount += n;
    }
    return 0;
}

qint64 TExtFileStream::Seek(qint64 offset, int whence)
{
    // Returns the new position from the start of the file, or -1 with errno set; whence takes the
    // SEEK_ values of lseek().
    return ::lseek(m_fd.get(), off_t(offset), whence);
}

qint64 TExtFileStream::Size() const
{
    // Asks for the size through the open descriptor, so the answer holds even if the file was
    // renamed meanwhile. Failure gives -1.
    struct stat st {};
    return ::fstat(m_fd.get(), &st) == 0 ? qint64(st.st_size) : -1;
}

} // namespace relayon
