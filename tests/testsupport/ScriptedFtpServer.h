#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace relayon::test {

// A socket descriptor that closes itself.
class ScriptedFd {
public:
    ScriptedFd() = default;
    explicit ScriptedFd(int fd) : m_fd(fd) {}
    ~ScriptedFd() { reset(); }
    ScriptedFd(ScriptedFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ScriptedFd &operator=(ScriptedFd &&other) noexcept;
    ScriptedFd(const ScriptedFd &) = delete;
    ScriptedFd &operator=(const ScriptedFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The server's side of the one connection a ScriptedFtpServer plays its
// script on. Every wait is cut into short slices and ends as soon as the
// test ends, so no script outlives its test.
class ScriptedFtpSession {
public:
    ScriptedFtpSession(ScriptedFd control, const std::atomic<bool> &stop);

    // Bytes as they are; false once the client is gone or the test ended.
    bool send(const QByteArray &bytes);
    bool reply(const QByteArray &line) { return send(QByteArray(line).append("\r\n")); }
    // Sends one byte after the other with `gapMs` between them.
    bool trickle(const QByteArray &bytes, int gapMs);
    // Waits, ending early when the test ends (false then).
    bool pause(int ms);

    // The next command without its line end; null when the client closed
    // the connection or none came within `timeoutMs`.
    QByteArray command(int timeoutMs = 10000);
    // Answers what a client sends after the greeting (USER, PASS, FEAT,
    // TYPE, PWD, ...) as a plain server would, until a command with `verb`
    // comes; that command, or null when it did not come.
    QByteArray serveUntil(const QByteArray &verb);

    // Opens a port for a passive data connection and returns the 227 reply
    // that names it.
    QByteArray passive();
    // Takes the data connection of the last passive().
    bool acceptData(int timeoutMs = 10000);
    bool sendData(const QByteArray &bytes);
    // All the data connection brings until the client closes it.
    QByteArray receiveData(int timeoutMs = 10000);
    void closeData();

private:
    bool sendOn(int fd, const QByteArray &bytes);
    // Waits for `events` on `fd`; false on time-out or when the test ends.
    bool waitFor(int fd, short events, int timeoutMs);

    ScriptedFd m_control;
    ScriptedFd m_dataListener;
    ScriptedFd m_data;
    QByteArray m_input;
    const std::atomic<bool> &m_stop;
};

// A TCP server on 127.0.0.1 that plays a script against the first client
// that connects: for faults of the protocol that real servers do not make
// (floods, replies one byte at a time, endless listings).
//
//     ScriptedFtpServer server([](ScriptedFtpSession &s) { s.reply("220 Hello"); ... });
class ScriptedFtpServer {
public:
    using Script = std::function<void(ScriptedFtpSession &)>;

    explicit ScriptedFtpServer(Script script);
    // Ends the script's waits and closes its connections.
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer &) = delete;
    ScriptedFtpServer &operator=(const ScriptedFtpServer &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

private:
    void run(Script script);

    ScriptedFd m_listener;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace relayon::test
