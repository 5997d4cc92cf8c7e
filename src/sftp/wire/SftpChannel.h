#pragma once

#include "base/ExtFileStream.h"
#include "sftp/wire/SftpStatus.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <functional>

namespace relayon::sftp {

// What a wait asks of the caller while it lasts, at least every 100 ms.
struct TSftpWaitHooks {
    std::function<bool()> abort; // true ends the wait as Cancelled
    std::function<void()> idle;  // lets the window process its events
};

// The packet stream to the server over two descriptors (sockets or pipes),
// ssh's standard input and output: whole packets out, whole packets in, every wait bounded by a
// deadline and the abort check. While a packet goes out, what the server
// sends meanwhile is taken in, so neither side blocks on a full buffer.
// A failure of the stream itself (closed, timed out or cancelled in the
// middle of a packet, a packet the protocol does not allow) is kept: every
// later call gives it again.
class TSftpChannel {
public:
    // Owns both descriptors from here on.
    TSftpChannel(TUniqueFd toServer, TUniqueFd fromServer);
    TSftpChannel(const TSftpChannel &) = delete;
    TSftpChannel &operator=(const TSftpChannel &) = delete;

    void setHooks(TSftpWaitHooks hooks) { m_hooks = std::move(hooks); }
    // The largest packet taken from the server, its length field included.
    void setMaxPacket(quint32 bytes) { m_maxPacket = bytes; }
    quint32 maxPacket() const { return m_maxPacket; }

    TSftpStatus send(const QByteArray &packet, const QDeadlineTimer &deadline);
    // The next packet's payload: its type byte onwards.
    TSftpStatus receive(QByteArray &payload, const QDeadlineTimer &deadline);
    // Runs the hooks outside a wait: a loop that never has to wait for the
    // pipes still lets the window work and notices Cancel.
    TSftpStatus checkHooks();
    // Takes in what the server has sent, without waiting; true when a whole
    // packet is there for receive().
    bool packetWaiting();

    // Every byte written to the server so far.
    qint64 bytesSent() const { return m_bytesSent; }
    bool isOpen() const { return m_failure.ok() && m_toServer.isValid(); }
    const TSftpStatus &failure() const { return m_failure; }
    // Closes both descriptors: ssh sees the end of its input and ends.
    void close();

private:
    TSftpStatus wait(bool forWriting, const QDeadlineTimer &deadline);
    TSftpStatus readAvailable();
    bool packetBuffered(TSftpStatus &status) const;
    TSftpStatus fail(TSftpStatus status);
    void runHooks();

    TUniqueFd m_toServer;
    TUniqueFd m_fromServer;
    TSftpWaitHooks m_hooks;
    QByteArray m_in;
    qint64 m_bytesSent = 0;
    bool m_eof = false; // the server's output has ended
    quint32 m_maxPacket = 256 * 1024 + 1024;
    TSftpStatus m_failure;
    QElapsedTimer m_sinceIdle;
};

} // namespace relayon::sftp
