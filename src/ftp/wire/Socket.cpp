/*
 * Wraps non-blocking TCP sockets so that calls appear to block, yet can time out or be cancelled.
 * Reads and writes try the system call first and wait only when it would block; connecting and
 * accepting wait for readiness as well. These waits all end up in waitFor, which combines the
 * call's own timeout, the socket's deadline and the abort callback. Failures come back as a
 * TFtpStatus whose kind separates a lost connection, a timeout, a cancellation and other socket
 * errors. For an incoming connection, listenOn comes before acceptFrom, and localAddress tells
 * which port was assigned.
 */
#include "ftp/wire/Socket.h"


#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

// Longest single poll, and so roughly the longest delay before waitFor notices an abort.
constexpr int kPollSliceMs = 100;
constexpr int kListenBacklog = 8;

TFtpStatus socketError(int error)
{
    // Both codes mean the peer has dropped the connection, so callers can tell this from a local
    // or network fault.
    if (error == ECONNRESET || error == EPIPE)
        return TFtpStatus::fail(TFtpErrorKind::Closed, SystemErrorMessage(error));
    return TFtpStatus::fail(TFtpErrorKind::Socket, SystemErrorMessage(error));
}

TFtpStatus timedOut()
{
    return TFtpStatus::fail(TFtpErrorKind::Timeout, u"Connection timed out"_s);
}

int openSocket(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    // On failure no further call is made, so errno still holds the reason for the caller.
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

} // namespace

QString SystemErrorMessage(int error)
{
    char buffer[256];
    // This variant returns the text and may leave the buffer unused, so the returned pointer is
    // what counts.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

quint16 TSockAddr::port() const
{
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    return 0;
}

void TSockAddr::setPort(quint16 port)
{
    if (family() == AF_INET)
        reinterpret_cast<sockaddr_in *>(&storage)->sin_port = htons(port);
    else if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port = htons(port);
}

QString TSockAddr::host() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&storage)->sin_addr, text, sizeof text);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

TSocketDeadline::TSocketDeadline(TSocket &socket, int timeoutMs)
    : m_socket(socket), m_previous(socket.deadline())
{
    if (timeoutMs <= 0)
        return;
    // A deadline can only be tightened: with 5 s left on the socket, asking for 10000 ms changes
    // nothing, while 2000 ms takes effect.
    const QDeadlineTimer mine(timeoutMs);
    if (m_previous.isForever() || mine < m_previous)
        m_socket.setDeadline(mine);
}

// Compares the numeric address and ignores the port, since a peer may connect from any port.
bool TSockAddr::sameHost(const TSockAddr &other) const
{
    return family() == other.family() && host() == other.host();
}

TSocket::~TSocket()
{
    close();
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
TSocket::TSocket(TSocket &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_abort(std::move(other.m_abort)), m_deadline(other.m_deadline)
{
}

TSocket &TSocket::operator=(TSocket &&other) noexcept
{
    // Without this check a self-assignment would close the socket's own descriptor.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_abort = std::move(other.m_abort);
        m_deadline = other.m_deadline;
    }
    return *this;
}

void TSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TSocket::shutdownWrite()
{
    // Ends only the sending direction: the peer sees end of data, while replies can still be read.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

TFtpStatus TSocket::waitFor(short events, int timeoutMs)
{
    QDeadlineTimer end = m_deadline;
    // The earlier limit wins: with 30 s left on the deadline and a timeout of 250 ms, the wait
    // ends after 250 ms. A timeout of 0 or less leaves just the deadline, which may be forever.
    if (timeoutMs > 0 && (end.isForever() || end.remainingTime() > timeoutMs))
        end = QDeadlineTimer(timeoutMs);
    for (;;) {
        if (m_abort && m_abort())
            return TFtpStatus::fail(TFtpErrorKind::Aborted, u"Cancelled"_s);
        // A 250 ms wait is cut into slices of about 100, 100 and 50 ms, with the abort callback
        // asked before each.
        const int slice = end.isForever() ? kPollSliceMs : int(std::min<qint64>(kPollSliceMs, end.remainingTime()));
        pollfd p{m_fd, events, 0};
        const int rc = ::poll(&p, 1, slice);
        // Poll also returns here for errors and hang-ups, so success means "try the call now"; the
        // next system call reports the actual fault.
        if (rc > 0)
            return TFtpStatus::success();
        if (rc < 0 && errno != EINTR)
            return socketError(errno);
        if (end.hasExpired())
            return timedOut();
    }
}

TFtpStatus TSocket::waitReadable(int timeoutMs)
{
    return waitFor(POLLIN, timeoutMs);
}

TFtpStatus TSocket::waitWritable(int timeoutMs)
{
    return waitFor(POLLOUT, timeoutMs);
}

TFtpStatus TSocket::connectTo(const TSockAddr &address, int timeoutMs)
{
    close();
    m_fd = openSocket(address.family());
    if (m_fd < 0)
        return socketError(errno);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length) == 0)
        return TFtpStatus::success();
    if (errno != EINPROGRESS) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        close();
        return socketError(error);
    }
    TFtpStatus status = waitWritable(timeoutMs);
    if (!status.ok()) {
        close();
        return status;
    }
    // Writable only means that the attempt has finished; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        close();
        return socketError(error);
    }
    return TFtpStatus::success();
}

TFtpStatus TSocket::connectTo(const QString &host, quint16 port, bool ipv6Only, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = ipv6Only ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &found); rc != 0) {
        hints.ai_flags = 0; // loopback-only machines have no configured address
        if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0)
            return TFtpStatus::fail(TFtpErrorKind::Socket,
                                    u"Host not found: %1 (%2)"_s.arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    }
    std::vector<TSockAddr> addresses;
    for (addrinfo *a = found; a; a = a->ai_next) {
        TSockAddr address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    // Puts IPv4 addresses first and otherwise keeps the resolver's order within each family.
    std::stable_partition(addresses.begin(), addresses.end(),
                          [](const TSockAddr &a) { return a.family() == AF_INET; });
    TFtpStatus status = TFtpStatus::fail(TFtpErrorKind::Socket, u"Host not found: %1"_s.arg(host));
    for (const TSockAddr &address : addresses) {
        // Each address gets the full timeout, so three dead addresses at 10 s can take 30 s unless
        // the socket's deadline ends it sooner. A cancellation stops the loop; after other
        // failures the next address is tried, and the last failure is returned.
        status = connectTo(address, timeoutMs);
        if (status.ok() || status.kind == TFtpErrorKind::Aborted)
            return status;
    }
    return status;
}

TFtpStatus TSocket::listenOn(const TSockAddr &local)
{
    close();
    m_fd = openSocket(local.family());
    if (m_fd < 0)
        return socketError(errno);
    TSockAddr any = local;
    // Port 0 lets the system pick a free port, while the local interface address is kept.
    any.setPort(0);
    // Room for a few strangers in the queue besides the server.
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&any.storage), any.length) != 0
        || ::listen(m_fd, kListenBacklog) != 0) {
        const int error = errno;
        close();
        return socketError(error);
    }
    return TFtpStatus::success();
}

TFtpStatus TSocket::acceptFrom(const TSockAddr &expectedPeer, TSocket &accepted, int timeoutMs, QStringList &refused)
{
    // One time limit covers the whole call, so refused strangers cannot extend the wait by
    // connecting again and again.
    const QDeadlineTimer end = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        const qint64 left = end.remainingTime();
        if (left == 0)
            return timedOut();
        // A negative remainder means forever, which waitReadable expects as 0.
        TFtpStatus status = waitReadable(left < 0 ? 0 : int(left));
        if (!status.ok())
            return status;
        TSockAddr peer;
        peer.length = sizeof peer.storage;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&peer.storage), &peer.length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The connection went away between the wait and the accept.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
                continue;
            return socketError(errno);
        }
        if (!peer.sameHost(expectedPeer)) {
            ::close(fd);
            // The stranger is dropped and noted for the caller, and waiting goes on for the
            // expected host.
            refused << peer.host();
            continue;
        }
        accepted.close();
        accepted.m_fd = fd;
        accepted.m_abort = m_abort;
        return TFtpStatus::success();
    }
}

TFtpStatus TSocket::readSome(char *buffer, qint64 size, qint64 &got, int timeoutMs)
{
    got = 0;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(size), 0);
        if (n >= 0) {
            // Success with 0 bytes means the peer has finished sending, provided that size was
            // above 0.
            got = n;
            return TFtpStatus::success();
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return socketError(errno);
        TFtpStatus status = waitReadable(timeoutMs);
        if (!status.ok())
            return status;
    }
}

TFtpStatus TSocket::writeAll(const char *data, qint64 size, int timeoutMs)
{
    qint64 done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that
        // would end the process. A send may take only part of the data, so the loop goes on from
        // done.
        const ssize_t n = ::send(m_fd, data + done, size_t(size - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return socketError(errno);
        // The timeout starts anew at each wait: it limits a stall, not the whole transfer.
        TFtpStatus status = waitWritable(timeoutMs);
        if (!status.ok())
            return status;
    }
    return TFtpStatus::success();
}

bool TSocket::isAlive() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    // Nothing pending is the normal state of an idle connection, so it counts as alive.
    if (::poll(&p, 1, 0) <= 0)
        return true;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return false;
    char c;
    // Peeking leaves the byte for the next real read; a result of 0 means the peer has closed.
    const ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

TSockAddr TSocket::peerAddress() const
{
    TSockAddr a;
    a.length = sizeof a.storage;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&a.storage), &a.length) != 0)
        a.length = 0;
    return a;
}

TSockAddr TSocket::localAddress() const
{
    TSockAddr a;
    a.length = sizeof a.storage;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a.storage), &a.length) != 0)
        a.length = 0;
    return a;
}

} // namespace relayon::ftp
