#pragma once

#include "base/InOutError.h"
#include "base/SafeFormat.h"

#include <QString>

#include <initializer_list>

namespace relayon {

// Owns a file descriptor and closes it once.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : m_fd(fd) {}
    ~TUniqueFd() { close(); }
    TUniqueFd(TUniqueFd &&other) noexcept : m_fd(other.release()) {}
    TUniqueFd &operator=(TUniqueFd &&other) noexcept;
    TUniqueFd(const TUniqueFd &) = delete;
    TUniqueFd &operator=(const TUniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();
    // 0, or the errno of close(); the descriptor is gone either way.
    int close();

private:
    int m_fd = -1;
};

// An input/output error that also carries the errno value (or other code)
// that caused it.
class EExtFileStreamError : public EInOutError {
public:
    // The message as it is.
    EExtFileStreamError(const QString &message, int errorCode);
    // The message is `SafeFormat` of the (translated) format and arguments.
    EExtFileStreamError(const QString &format, std::initializer_list<TFormatArg> args, int errorCode);

    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// Raised only by `CopyFileWithTime`; its code is an errno value.
class ECopyError : public EExtFileStreamError {
public:
    using EExtFileStreamError::EExtFileStreamError;
};

// A file opened by name whose reads and writes report errno values instead
// of raising. Only opening raises (`EExtFileStreamError`).
class TExtFileStream {
public:
    // Mode: 0xFF00 in the high byte creates (or truncates) the file for
    // reading and writing. Otherwise the low nibble selects the access of an
    // existing file: 0 read, 1 write, 2 read and write. The sharing nibble
    // (0x10 exclusive to 0x40 deny none) is accepted and has no effect: POSIX
    // has no share modes, so another process can always open the file.
    static constexpr quint16 fmCreate = 0xFF00;
    static constexpr quint16 fmOpenRead = 0x0000;
    static constexpr quint16 fmOpenWrite = 0x0001;
    static constexpr quint16 fmOpenReadWrite = 0x0002;
    static constexpr quint16 fmShareExclusive = 0x0010;
    static constexpr quint16 fmShareDenyWrite = 0x0020;
    static constexpr quint16 fmShareDenyRead = 0x0030;
    static constexpr quint16 fmShareDenyNone = 0x0040;

    // `rights` are the permission bits of a created file; 0 means 0666
    // (both before the umask).
    TExtFileStream(const QString &fileName, quint16 mode, quint32 rights = 0);
    TExtFileStream(TExtFileStream &&) noexcept = default;
    TExtFileStream &operator=(TExtFileStream &&) noexcept = default;

    // Both transfer up to `count` bytes, fewer only at the end of the file
    // (or, for Write, when the file system takes no more). They return 0, or
    // the errno value with the count set to -1.
    int Read(void *buffer, qint64 count, qint64 &readCount);
    int Write(const void *buffer, qint64 count, qint64 &writeCount);

    // The new position, or -1 (errno set). `whence` as for lseek().
    qint64 Seek(qint64 offset, int whence);
    // The file's size, or -1 (errno set).
    qint64 Size() const;

    // 0, or the errno value of closing; a file system that writes on close
    // (NFS) reports lost data only here.
    int Close() { return m_fd.close(); }

    int Handle() const { return m_fd.get(); }
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName; // as passed
    TUniqueFd m_fd;
};

} // namespace relayon
