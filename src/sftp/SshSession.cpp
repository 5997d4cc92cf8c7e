#include "sftp/SshSession.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

// A wait is cut into slices so that the interface stays alive.
constexpr int kSliceMs = 50;

struct TAddrInfoFree {
    void operator()(addrinfo *a) const { freeaddrinfo(a); }
};

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Waits for a non-blocking connect to end; 0 or the errno value.
int finishConnect(int fd, int timeoutMs, const std::function<bool()> &interfaceWait, bool cancellable)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return errno;
            return error;
        }
        if (ready < 0 && errno != EINTR)
            return errno;
        if (interfaceWait && interfaceWait() && cancellable)
            return ECANCELED;
        if (timer.elapsed() >= timeoutMs)
            return ETIMEDOUT;
    }
}

} // namespace

void InitSshLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { (void)libssh2_init(0); });
}

bool TSshError::connectionLost() const
{
    switch (code) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_BAD_SOCKET:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_CHANNEL_FAILURE:
    case LIBSSH2_ERROR_DECRYPT:
        return true;
    case LIBSSH2_ERROR_SFTP_PROTOCOL:
        return sftpStatus == LIBSSH2_FX_CONNECTION_LOST || sftpStatus == LIBSSH2_FX_NO_CONNECTION;
    default:
        return false;
    }
}

TSshSession::TSshSession(TSshWaits waits) : m_waits(std::move(waits))
{
    InitSshLibrary();
}

TSshSession::~TSshSession()
{
    close();
}

TSshError TSshSession::connectSocket(const QString &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); rc != 0)
        return {LIBSSH2_ERROR_BAD_SOCKET, 0, QString::fromLocal8Bit(gai_strerror(rc))};
    const std::unique_ptr<addrinfo, TAddrInfoFree> addresses(found);
    int error = EHOSTUNREACH;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        TUniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.isValid()) {
            error = errno;
            continue;
        }
        const int one = 1;
        (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
            m_socket = std::move(fd);
            return {};
        }
        if (errno != EINPROGRESS) {
            error = errno;
            continue;
        }
        error = finishConnect(fd.get(), timeoutMs, m_waits.interfaceWait, m_cancellable);
        if (error == 0) {
            m_socket = std::move(fd);
            return {};
        }
        if (error == ECANCELED)
            break;
    }
    return {LIBSSH2_ERROR_BAD_SOCKET, 0, systemText(error)};
}

TSshError TSshSession::open(const QString &host, int port, int connectTimeoutMs)
{
    close();
    m_cancelled = false;
    if (TSshError error = connectSocket(host, port, connectTimeoutMs); !error.ok())
        return error;
    m_session.reset(libssh2_session_init());
    if (!m_session)
        return {LIBSSH2_ERROR_ALLOC, 0, tx("Out of memory")};
    libssh2_session_set_blocking(m_session.get(), 0);
    // A server that takes the connection and never speaks SSH is given up
    // after the connect time-out, not the longer one of transfers.
    const int transferTimeout = std::exchange(m_waits.timeoutMs, connectTimeoutMs);
    const int rc = repeat([this] { return libssh2_session_handshake(m_session.get(), m_socket.get()); });
    m_waits.timeoutMs = transferTimeout;
    if (rc != 0) {
        TSshError error = lastError(rc);
        close();
        return error;
    }
    return {};
}

void TSshSession::close()
{
    m_session.reset();
    m_socket.close();
}

QByteArray TSshSession::hostKey(int &type) const
{
    size_t length = 0;
    type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
    const char *key = m_session ? libssh2_session_hostkey(m_session.get(), &length, &type) : nullptr;
    return key ? QByteArray(key, qsizetype(length)) : QByteArray();
}

QString TSshSession::hostKeyFingerprint() const
{
    const char *hash = m_session ? libssh2_hostkey_hash(m_session.get(), LIBSSH2_HOSTKEY_HASH_SHA256) : nullptr;
    if (!hash)
        return {};
    const QByteArray digest(hash, 32);
    return u"SHA256:"_s
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

int TSshSession::repeat(const std::function<int()> &call)
{
    m_timedOut = false;
    for (;;) {
        const int rc = call();
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return rc;
        if (!waitSocket())
            return m_timedOut ? LIBSSH2_ERROR_TIMEOUT : kSshCancelled;
    }
}

bool TSshSession::waitSocket()
{
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        const int directions = libssh2_session_block_directions(m_session.get());
        pollfd p{m_socket.get(), 0, 0};
        if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
            p.events |= POLLIN;
        if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            p.events |= POLLOUT;
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // the call itself tells what came, or the error
        if (m_waits.interfaceWait && m_waits.interfaceWait() && m_cancellable) {
            m_cancelled = true;
            return false;
        }
        if (silence.elapsed() >= m_waits.timeoutMs) {
            m_timedOut = true;
            return false;
        }
    }
}

TSshError TSshSession::lastError(int code) const
{
    if (code == kSshCancelled)
        return {code, 0, tx("Terminated by user")};
    if (!m_session)
        return {code ? code : LIBSSH2_ERROR_SOCKET_DISCONNECT, 0, tx("Connection closed")};
    char *message = nullptr;
    int length = 0;
    const int last = libssh2_session_last_error(m_session.get(), &message, &length, 0);
    TSshError error{code ? code : last, 0, QString::fromUtf8(message, length)};
    if (error.code == LIBSSH2_ERROR_TIMEOUT)
        error.text = tx("Timed out");
    if (error.code == 0)
        error.code = LIBSSH2_ERROR_SOCKET_DISCONNECT;
    return error;
}

} // namespace relayon::sftp
