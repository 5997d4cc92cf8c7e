#pragma once

#include "base/ExtFileStream.h"
#include "sftp/SshHandles.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace relayon::sftp {

// The code of a call that a Cancel ended; outside the library's range.
inline constexpr int kSshCancelled = -1000;
// The local file of an upload could not be read.
inline constexpr int kSshLocalReadError = -1001;
// No connection could be made for the operation.
inline constexpr int kSshNotConnected = -1002;

// What a failed call left: the library's code (negative) or 0, the SFTP
// status code when the server refused, and the text for the user.
struct TSshError {
    int code = 0;
    unsigned long sftpStatus = 0;
    QString text;

    bool ok() const { return code == 0; }
    // The connection is gone or stalled; a new one may do better.
    bool connectionLost() const;
};

// What the session asks of its owner while it waits.
struct TSshWaits {
    // Lets the interface handle pending events; true once the user cancelled.
    std::function<bool()> interfaceWait;
    // The longest silence of the server before a call gives up.
    int timeoutMs = 60000;
};

// One SSH connection in non-blocking mode: every call is repeated while the
// library would block, and the waits between keep the interface alive, end
// on the time-out, and end on Cancel while `setCancellable` says so.
class TSshSession {
public:
    explicit TSshSession(TSshWaits waits);
    ~TSshSession();
    TSshSession(const TSshSession &) = delete;
    TSshSession &operator=(const TSshSession &) = delete;

    // Connects the socket and runs the key exchange, each within
    // `connectTimeoutMs`; a Cancel ends it while `setCancellable` says so.
    TSshError open(const QString &host, int port, int connectTimeoutMs);
    void close();
    bool isOpen() const { return m_session != nullptr; }

    LIBSSH2_SESSION *handle() const { return m_session.get(); }
    // The server's host key, raw, and its type (LIBSSH2_HOSTKEY_TYPE_*).
    QByteArray hostKey(int &type) const;
    // "SHA256:" and the unpadded base64 of the key's SHA-256.
    QString hostKeyFingerprint() const;

    // Repeats `call` while the library would block; returns its last result.
    int repeat(const std::function<int()> &call);
    // The same for calls that return a pointer (null while blocking).
    template <typename T>
    T *repeatForPointer(const std::function<T *()> &call)
    {
        T *result = nullptr;
        (void)repeat([&]() -> int {
            result = call();
            return result || libssh2_session_last_errno(m_session.get()) != LIBSSH2_ERROR_EAGAIN
                       ? 0
                       : LIBSSH2_ERROR_EAGAIN;
        });
        return result;
    }
    // The error of the last call, with `code` when the call returned it.
    TSshError lastError(int code = 0) const;

    // While set, a Cancel ends the waits (an upload); otherwise the call
    // goes on (the few commands that put a file in place).
    void setCancellable(bool cancellable) { m_cancellable = cancellable; }
    // The longest silence from now on (a session given up on gets a short one
    // to say goodbye).
    void setTimeout(int timeoutMs) { m_waits.timeoutMs = timeoutMs; }
    bool cancelled() const { return m_cancelled; }

private:
    // False when the server stayed silent for the time-out or the user
    // cancelled.
    bool waitSocket();
    TSshError connectSocket(const QString &host, int port, int timeoutMs);

    TSshWaits m_waits;
    TUniqueFd m_socket;
    TSessionPtr m_session;
    bool m_cancellable = false;
    bool m_cancelled = false;
    bool m_timedOut = false;
};

} // namespace relayon::sftp
