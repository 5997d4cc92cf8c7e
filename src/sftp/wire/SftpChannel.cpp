#include "sftp/wire/SftpChannel.h"

#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr int kSliceMs = 100;
constexpr int kIdleEveryMs = 50;
constexpr qsizetype kReadChunk = 64 * 1024;
// While a packet goes out, replies are taken in up to this much; a server
// that sends more without being asked waits until it is read.
constexpr qsizetype kMaxBufferedWhileSending = 4 * 1024 * 1024;

// A write to a pipe whose reader has ended raises SIGPIPE, which would end
// the program. While a guard lives the signal is held back for this thread
// and one raised meanwhile is taken off, so the write fails with EPIPE.
class TPipeSignalGuard {
public:
    TPipeSignalGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        m_wasPending = isPending();
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_set, &m_previous) == 0;
    }
    ~TPipeSignalGuard()
    {
        if (!m_blocked)
            return;
        const timespec noWait{};
        if (!m_wasPending && isPending())
            sigtimedwait(&m_set, nullptr, &noWait);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    TPipeSignalGuard(const TPipeSignalGuard &) = delete;
    TPipeSignalGuard &operator=(const TPipeSignalGuard &) = delete;

private:
    static bool isPending()
    {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t m_set;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_blocked = false;
};

// A pipe holds 64 KiB by default, a quarter of one large write: every
// write would wait for the other side to wake up several times. Where the
// descriptor is no pipe, or the system allows less, it stays as it is.
constexpr int kPipeBytes = 1024 * 1024;

void prepare(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
}

QString systemError(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

TSftpStatus broken(const QString &why)
{
    return TSftpStatus::fail(TSftpErrorKind::Broken, why);
}

} // namespace

TSftpChannel::TSftpChannel(TUniqueFd toServer, TUniqueFd fromServer)
    : m_toServer(std::move(toServer)), m_fromServer(std::move(fromServer))
{
    if (!m_toServer.isValid() || !m_fromServer.isValid()) {
        m_failure = broken(u"No connection to the SFTP server"_s);
        return;
    }
    prepare(m_toServer.get());
    prepare(m_fromServer.get());
    m_sinceIdle.start();
}

void TSftpChannel::close()
{
    m_toServer.close();
    m_fromServer.close();
    if (m_failure.ok())
        m_failure = broken(u"The SFTP session is closed"_s);
}

TSftpStatus TSftpChannel::fail(TSftpStatus status)
{
    if (m_failure.ok())
        m_failure = status;
    return m_failure;
}

void TSftpChannel::runHooks()
{
    if (m_hooks.idle && m_sinceIdle.elapsed() >= kIdleEveryMs) {
        m_hooks.idle();
        m_sinceIdle.restart();
    }
}

TSftpStatus TSftpChannel::checkHooks()
{
    if (!m_failure.ok())
        return m_failure;
    runHooks();
    if (m_hooks.abort && m_hooks.abort())
        return fail(TSftpStatus::fail(TSftpErrorKind::Cancelled, u"Cancelled"_s));
    return TSftpStatus::success();
}

TSftpStatus TSftpChannel::wait(bool forWriting, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (TSftpStatus status = checkHooks(); !status.ok())
            return status;
        if (deadline.hasExpired())
            return fail(TSftpStatus::fail(TSftpErrorKind::Timeout, u"The SFTP server did not answer in time"_s));
        const qint64 left = deadline.remainingTime();
        const int slice = left < 0 ? kSliceMs : int(std::min<qint64>(kSliceMs, left));
        // A descriptor of -1 is left out of the poll.
        const bool readIt = !m_eof && (!forWriting || m_in.size() < kMaxBufferedWhileSending);
        pollfd fds[2] = {{readIt ? m_fromServer.get() : -1, POLLIN, 0},
                         {forWriting ? m_toServer.get() : -1, POLLOUT, 0}};
        const int rc = ::poll(fds, 2, slice);
        if (rc < 0 && errno != EINTR)
            return fail(broken(systemError(errno)));
        if (rc <= 0)
            continue;
        if (fds[0].revents != 0) {
            if (TSftpStatus status = readAvailable(); !status.ok())
                return status;
            if (!forWriting)
                return TSftpStatus::success();
        }
        if (forWriting && fds[1].revents != 0)
            return TSftpStatus::success();
    }
}

TSftpStatus TSftpChannel::readAvailable()
{
    const qsizetype before = m_in.size();
    m_in.resize(before + kReadChunk);
    ssize_t n;
    do
        n = ::read(m_fromServer.get(), m_in.data() + before, size_t(kReadChunk));
    while (n < 0 && errno == EINTR);
    m_in.resize(before + std::max<ssize_t>(n, 0));
    // Packets that came before the end are still delivered.
    if (n == 0)
        m_eof = true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return fail(broken(systemError(errno)));
    return TSftpStatus::success();
}

TSftpStatus TSftpChannel::send(const QByteArray &packet, const QDeadlineTimer &deadline)
{
    if (!m_failure.ok())
        return m_failure;
    TPipeSignalGuard guard;
    qsizetype done = 0;
    while (done < packet.size()) {
        const ssize_t n = ::write(m_toServer.get(), packet.constData() + done, size_t(packet.size() - done));
        if (n > 0) {
            done += n;
            m_bytesSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(broken(errno == EPIPE ? u"The SFTP server closed the connection"_s : systemError(errno)));
        if (TSftpStatus status = wait(true, deadline); !status.ok())
            return status;
    }
    return TSftpStatus::success();
}

bool TSftpChannel::packetBuffered(TSftpStatus &status) const
{
    if (m_in.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(m_in.constData());
    if (length == 0 || length > m_maxPacket - 4) {
        status = TSftpStatus::fail(TSftpErrorKind::Protocol,
                                   u"The SFTP server sent a packet of %1 bytes"_s.arg(length));
        return false;
    }
    return m_in.size() - 4 >= qsizetype(length);
}

bool TSftpChannel::packetWaiting()
{
    TSftpStatus status;
    if (!m_failure.ok())
        return false;
    if (packetBuffered(status))
        return true;
    pollfd p{m_fromServer.get(), POLLIN, 0};
    if (status.ok() && ::poll(&p, 1, 0) > 0)
        readAvailable();
    return m_failure.ok() && packetBuffered(status);
}

TSftpStatus TSftpChannel::receive(QByteArray &payload, const QDeadlineTimer &deadline)
{
    if (!m_failure.ok())
        return m_failure;
    for (;;) {
        TSftpStatus status;
        if (packetBuffered(status)) {
            const qsizetype length = qFromBigEndian<quint32>(m_in.constData());
            payload = m_in.mid(4, length);
            m_in.remove(0, 4 + length);
            return TSftpStatus::success();
        }
        if (!status.ok())
            return fail(status);
        if (m_eof)
            return fail(broken(u"The SFTP server closed the connection"_s));
        if (TSftpStatus waited = wait(false, deadline); !waited.ok())
            return waited;
    }
}

} // namespace relayon::sftp
