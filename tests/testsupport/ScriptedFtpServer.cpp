/*
 * Plays a test's script as an FTP server on loopback, from a thread of its own. The constructor
 * opens the listener, then run() waits for one client, wraps it in a session and hands that to the
 * script. The sockets are non-blocking, and the session's reads and sends go through waitFor(),
 * which looks at the stop flag that the server shares by reference. A passive transfer goes
 * through passive(), a reply with its text, acceptData(), the data calls and closeData().
 */
#include "testsupport/ScriptedFtpServer.h"

#include <QDeadlineTimer>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace relayon::test {

namespace {

// The longest a wait goes without a look at the stop flag, so it bounds how long a waiting script
// can hold up the server's destructor.
constexpr int kSliceMs = 50;
constexpr int kAcceptTimeoutMs = 30000;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A listening socket on 127.0.0.1 and a free port; its port in `port`.
ScriptedFd listenOnLoopback(quint16 &port)
{
    // Non-blocking because a client may be gone between poll() and accept4(); the accept then
    // fails instead of hanging the thread.
    ScriptedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(fd.get(), 4) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

ScriptedFd &ScriptedFd::operator=(ScriptedFd &&other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.m_fd, -1));
    return *this;
}

void ScriptedFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

ScriptedFtpSession::ScriptedFtpSession(ScriptedFd control, const std::atomic<bool> &stop)
    : m_control(std::move(control)), m_stop(stop)
{
}

// The deadline is checked after each slice, so a wait can run over: 120 ms takes three slices, 150
// ms. True can also mean an error or hang-up on `fd`, which the next socket call then reports.
bool ScriptedFtpSession::waitFor(int fd, short events, int timeoutMs)
{
    const QDeadlineTimer end(timeoutMs);
    while (!m_stop) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, kSliceMs) > 0)
            return true;
        if (end.hasExpired())
            return false;
    }
    return false;
}

bool ScriptedFtpSession::pause(int ms)
{
    const QDeadlineTimer end(ms);
    while (!m_stop && !end.hasExpired())
        ::usleep(useconds_t(std::min<qint64>(kSliceMs, end.remainingTime()) * 1000));
    return !m_stop;
}

bool ScriptedFtpSession::sendOn(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, 10000))
            return false;
        // A send may take just part of the bytes, so `done` moves on by what went out.
        // MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE, which would end
        // the test program.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            done += n;
    }
    return true;
}

bool ScriptedFtpSession::send(const QByteArray &bytes)
{
    return sendOn(m_control.get(), bytes);
}

bool ScriptedFtpSession::trickle(const QByteArray &bytes, int gapMs)
{
    for (char c : bytes)
        if (!send(QByteArray(1, c)) || !pause(gapMs))
            return false;
    return true;
}

// Bytes past the line end stay in m_input, so commands that arrive in one packet come out one per
// call.
QByteArray ScriptedFtpSession::command(int timeoutMs)
{
    const QDeadlineTimer end(timeoutMs);
    for (;;) {
        const qsizetype lineEnd = m_input.indexOf('\n');
        if (lineEnd >= 0) {
            QByteArray line = m_input.left(lineEnd);
            m_input.remove(0, lineEnd + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // Null means that no command came, so an empty line must come back as empty but not
            // null.
            return line.isNull() ? QByteArray("") : line;
        }
        const qint64 left = end.remainingTime();
        if (left == 0 || !waitFor(m_control.get(), POLLIN, int(left)))
            return {};
        char chunk[4096];
        const ssize_t n = ::recv(m_control.get(), chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return {};
        if (n > 0)
            m_input.append(chunk, n);
    }
}

QByteArray ScriptedFtpSession::serveUntil(const QByteArray &verb)
{
    for (;;) {
        const QByteArray line = command();
        if (line.isNull())
            return {};
        const QByteArray word = line.split(' ').value(0).toUpper();
        if (word == verb)
            return line;
        bool sent = false;
        if (word == "USER")
            sent = reply("331 Password required.");
        else if (word == "PASS")
            sent = reply("230 Logged in.");
        else if (word == "FEAT")
            sent = reply("211 No features.");
        else if (word == "TYPE" || word == "NOOP")
            sent = reply("200 OK.");
        else if (word == "PWD")
            sent = reply("257 \"/\" is the current folder.");
        else if (word == "QUIT") {
            reply("221 Bye.");
            return {};
        } else
            sent = reply("502 Not implemented.");
        if (!sent)
            return {};
    }
}

QByteArray ScriptedFtpSession::passive()
{
    quint16 port = 0;
    // Assigning closes the listener of an earlier passive(). The port goes out as two bytes: 50000
    // becomes 195,80, as 195 * 256 + 80 = 50000.
    m_dataListener = listenOnLoopback(port);
    if (!m_dataListener.valid())
        return "425 No data port.";
    return "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ','
           + QByteArray::number(port % 256) + ").";
}

bool ScriptedFtpSession::acceptData(int timeoutMs)
{
    if (!m_dataListener.valid() || !waitFor(m_dataListener.get(), POLLIN, timeoutMs))
        return false;
    // One connection per passive(): the listener is closed once the accept has been tried, and a
    // failed accept leaves m_data at -1.
    m_data.reset(::accept4(m_dataListener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    m_dataListener.reset();
    return m_data.valid();
}

bool ScriptedFtpSession::sendData(const QByteArray &bytes)
{
    return m_data.valid() && sendOn(m_data.get(), bytes);
}

// A time-out, an error, the stop flag and a normal close look alike: what came so far is returned.
// The time-out starts anew for each chunk.
QByteArray ScriptedFtpSession::receiveData(int timeoutMs)
{
    QByteArray received;
    while (m_data.valid() && waitFor(m_data.get(), POLLIN, timeoutMs)) {
        char chunk[65536];
        const ssize_t n = ::recv(m_data.get(), chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            received.append(chunk, n);
    }
    return received;
}

void ScriptedFtpSession::closeData()
{
    m_data.reset();
}

ScriptedFtpServer::ScriptedFtpServer(Script script)
{
    m_listener = listenOnLoopback(m_port);
    if (!m_listener.valid()) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this, script = std::move(script)] { run(script); });
}

// The join comes before the members go, because the thread uses m_listener and m_stop up to its
// end.
ScriptedFtpServer::~ScriptedFtpServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ScriptedFtpServer::run(Script script)
{
    const QDeadlineTimer end(kAcceptTimeoutMs);
    while (!m_stop && !end.hasExpired()) {
        pollfd p{m_listener.get(), POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        ScriptedFd client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client.valid())
            continue;
        ScriptedFtpSession session(std::move(client), m_stop);
        script(session);
        return;
    }
}

} // namespace relayon::test
