#pragma once

#include "ftp/wire/FtpStatus.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <sys/socket.h>

#include <functional>

namespace relayon::ftp {

// A network address with its port, IPv4 or IPv6.
struct TSockAddr {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    quint16 port() const;
    void setPort(quint16 port);
    QString host() const; // numeric form, without brackets
    bool sameHost(const TSockAddr &other) const;
};

// A blocking TCP socket with time limits. Every wait polls in short slices
// so that an abort flag set by another thread is noticed within 100 ms.
class TSocket {
public:
    TSocket() = default;
    ~TSocket();
    TSocket(TSocket &&other) noexcept;
    TSocket &operator=(TSocket &&other) noexcept;
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;

    // Resolves `host` and connects to the first address that answers.
    // With `ipv6Only` only IPv6 addresses are tried; otherwise IPv4 first.
    TFtpStatus connectTo(const QString &host, quint16 port, bool ipv6Only, int timeoutMs);
    // Connects to a known address.
    TFtpStatus connectTo(const TSockAddr &address, int timeoutMs);
    // Listens on `local` (port 0 picks one) for incoming connections.
    TFtpStatus listenOn(const TSockAddr &local);
    // Accepts the first connection that comes from `expectedPeer`'s host;
    // connections from any other host are closed unheard while the wait
    // goes on, and their hosts added to `refused`.
    TFtpStatus acceptFrom(const TSockAddr &expectedPeer, TSocket &accepted, int timeoutMs, QStringList &refused);

    // Reads what is there, at least one byte; 0 bytes means the peer closed.
    TFtpStatus readSome(char *buffer, qint64 size, qint64 &got, int timeoutMs);
    TFtpStatus writeAll(const char *data, qint64 size, int timeoutMs);
    // Waits until the socket can be read (or written); false on time-out.
    TFtpStatus waitReadable(int timeoutMs);
    TFtpStatus waitWritable(int timeoutMs);

    // True while the peer has not closed the connection (nothing pending is
    // consumed).
    bool isAlive() const;
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();
    void shutdownWrite();

    TSockAddr peerAddress() const;
    TSockAddr localAddress() const;

    // Asked about every 100 ms while waiting; true ends the wait early.
    void setAbortCheck(std::function<bool()> check) { m_abort = std::move(check); }

    // An end for every wait, whatever time-out each call brings: a peer
    // that sends one byte now and then must not stretch an exchange that
    // is made of many waits (a reply of many reads, a TLS record of many
    // packets). It goes with the socket when it is moved.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }
    QDeadlineTimer deadline() const { return m_deadline; }

private:
    TFtpStatus waitFor(short events, int timeoutMs);

    int m_fd = -1;
    std::function<bool()> m_abort;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
};

// Bounds every wait on a socket by `timeoutMs` from now (or by an earlier
// deadline already set) while it lives; the previous deadline comes back
// at its end.
class TSocketDeadline {
public:
    TSocketDeadline(TSocket &socket, int timeoutMs);
    ~TSocketDeadline() { m_socket.setDeadline(m_previous); }
    TSocketDeadline(const TSocketDeadline &) = delete;
    TSocketDeadline &operator=(const TSocketDeadline &) = delete;

private:
    TSocket &m_socket;
    QDeadlineTimer m_previous;
};

QString SystemErrorMessage(int error);

} // namespace relayon::ftp
