/*
 * Plays an FTPS server for one control connection, in a thread of its own. The constructor checks
 * the test certificates, opens the listener and starts serve(), which builds the TLS context,
 * accepts the client and answers its commands in a loop. AUTH turns the control connection to TLS;
 * LIST and RETR need a PASV or EPSV before them, whose listener takes the data connection. The
 * mutex covers m_record alone, which the test can read while the thread adds to it.
 */
#include "testsupport/ScriptedFtpsServer.h"

#include "testsupport/TestPki.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

constexpr int kWaitMs = 20000;

using SslCtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// Empties OpenSSL's error queue, which each thread has for itself, so it has to be called on the
// thread whose call failed. Several errors come out joined by "; ".
QString sslErrors()
{
    QString text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        text += (text.isEmpty() ? QString() : u"; "_s) + QString::fromLatin1(buffer);
    }
    return text;
}

// A listening socket on 127.0.0.1 and a free port; -1 on failure.
int listenOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Waits for one connection; its reads and writes time out so that a test
// that goes wrong cannot hang the server thread.
int acceptOne(int listenFd, const std::atomic<bool> &stop)
{
    for (int waited = 0; waited < kWaitMs && !stop; waited += 100) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return -1;
        // The socket is a blocking one, so these limits of 20 s (20000 / 1000) are what ends a
        // read from a silent client.
        timeval limit{kWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return fd;
    }
    return -1;
}

SslCtxPtr serverContext(const ScriptedFtpsOptions &options, QString &error)
{
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    const TestCertificate cert = TestPki::shared().server();
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), QFile::encodeName(cert.cert).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx.get(), QFile::encodeName(cert.key).constData(), SSL_FILETYPE_PEM) != 1) {
        error = u"server certificate: "_s + sslErrors();
        return SslCtxPtr(nullptr, SSL_CTX_free);
    }
    // Zero means no limit but is also below TLS1_2_VERSION, so it is ruled out first. Level 0 is
    // set because OpenSSL's default level can refuse what the old versions need.
    if (options.maxVersion != 0 && options.maxVersion < TLS1_2_VERSION) {
        SSL_CTX_set_security_level(ctx.get(), 0);
        SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
    }
    if (options.minVersion != 0)
        SSL_CTX_set_min_proto_version(ctx.get(), options.minVersion);
    if (options.maxVersion != 0)
        SSL_CTX_set_max_proto_version(ctx.get(), options.maxVersion);
    // Three switches, as there are three ways to resume: the server's cache, the tickets of TLS
    // 1.2 and the tickets that TLS 1.3 sends after the handshake.
    if (!options.resumeSessions) {
        SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(ctx.get(), 0);
    }
    return ctx;
}

// One TLS or plain connection with line reads, closed by the destructor.
class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection()
    {
        // SSL_set_fd() leaves the descriptor to the caller, so it needs a close of its own.
        // SSL_free() sends no close_notify and accepts null, which is the case of a plain
        // connection.
        SSL_free(m_ssl);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool startTls(SSL_CTX *ctx, QString &error)
    {
        m_ssl = SSL_new(ctx);
        if (m_ssl && SSL_set_fd(m_ssl, m_fd) == 1 && SSL_accept(m_ssl) == 1)
            return true;
        error = u"TLS handshake failed: "_s + sslErrors();
        return false;
    }

    bool send(const QByteArray &bytes)
    {
        if (m_ssl)
            return SSL_write(m_ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Keeps what follows the line end in m_buffer for the next call. False on a close, an error or
    // the receive time-out; an unfinished line is then not handed out.
    bool readLine(QByteArray &line)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 2);
                return true;
            }
            char chunk[1024];
            const long got = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            m_buffer.append(chunk, got);
        }
    }

    // Ends the data as `end` says.
    void finish(TlsDataEnd end)
    {
        if (end == TlsDataEnd::CloseNotify)
            SSL_shutdown(m_ssl);
        if (end == TlsDataEnd::ForgedRecord)
            sendForgedRecord();
        close();
    }

    // An application data record whose content cannot decrypt: what an
    // attacker on the path can inject.
    void sendForgedRecord()
    {
        // The size is given because the header holds a zero byte, where a C string would end. Its
        // last two bytes say 0x0020 = 32, the number of filler bytes that follow. The record goes
        // straight to the socket, past m_ssl, which would encrypt it.
        QByteArray record("\x17\x03\x03\x00\x20", 5);
        record.append(32, 'A');
        ::send(m_fd, record.constData(), size_t(record.size()), MSG_NOSIGNAL);
    }

    // Without close_notify.
    void close()
    {
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    SSL *m_ssl = nullptr;
    QByteArray m_buffer;
};

} // namespace

ScriptedFtpsServer::ScriptedFtpsServer(ScriptedFtpsOptions options)
    : m_options(std::move(options))
{
    if (!TestPki::shared().isValid()) {
        m_error = u"no test certificates: "_s + TestPki::shared().errorString();
        return;
    }
    m_listenFd = listenOnLoopback(m_port);
    if (m_listenFd < 0) {
        m_error = u"cannot listen on 127.0.0.1"_s;
        return;
    }
    m_thread = std::thread([this] { serve(); });
}

ScriptedFtpsServer::~ScriptedFtpsServer()
{
    m_stop = true;
    // The thread looks at m_stop between commands and while it waits for a connection. The
    // listener is closed after the join, as the thread may still be polling it.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QStringList ScriptedFtpsServer::record() const
{
    const std::lock_guard lock(m_mutex);
    return m_record;
}

void ScriptedFtpsServer::note(const QString &line)
{
    const std::lock_guard lock(m_mutex);
    m_record << line;
}

void ScriptedFtpsServer::serve()
{
    QString error;
    const SslCtxPtr ctx = serverContext(m_options, error);
    if (!ctx) {
        note(error);
        return;
    }
    Connection control(acceptOne(m_listenFd, m_stop));
    if (!control.isOpen() || !control.send("220 Scripted FTPS server ready.\r\n"))
        return;
    int dataListenFd = -1;
    QByteArray line;
    while (!m_stop && control.readLine(line)) {
        const QByteArray verb = line.split(' ').constFirst().toUpper();
        // Noted before the reply is sent, so a client that has its answer finds the command in
        // record().
        note(verb == "PASS" ? u"PASS ****"_s : QString::fromLatin1(line));
        QByteArray reply = "502 Not implemented.";
        if (verb == "AUTH") {
            // The 234 must go out before the handshake starts, and `continue` skips the common
            // reply below.
            control.send("234 Proceed with negotiation.\r\n");
            if (!control.startTls(ctx.get(), error)) {
                note(error);
                break;
            }
            continue;
        } else if (verb == "USER") {
            reply = "331 Password required.";
        } else if (verb == "PASS") {
            reply = "230 Logged in.";
        } else if (verb == "PBSZ" || verb == "PROT" || verb == "TYPE") {
            reply = "200 OK.";
        } else if (verb == "PWD") {
            reply = "257 \"/\" is the current directory.";
        } else if (verb == "CWD") {
            reply = "250 OK.";
        } else if (verb == "PASV" || verb == "EPSV") {
            // A new listener replaces the old one, which otherwise stays open for further
            // transfers. PASV splits the port: 40000 gives 156,64, as 156 * 256 + 64 = 40000; EPSV
            // names it whole.
            if (dataListenFd >= 0)
                ::close(dataListenFd);
            quint16 port = 0;
            dataListenFd = listenOnLoopback(port);
            if (verb == "EPSV")
                reply = "229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)";
            else
                reply = "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ','
                    + QByteArray::number(port % 256) + ')';
        } else if (verb == "LIST" || verb == "RETR") {
            control.send("150 Here it comes.\r\n");
            Connection data(acceptOne(dataListenFd, m_stop));
            if (!data.isOpen() || !data.startTls(ctx.get(), error)) {
                note(error);
                reply = "425 Cannot open the data connection.";
            } else {
                // The 226 follows however the data ended, so the client has to notice a cut or
                // forged end by itself.
                data.send(m_options.data);
                data.finish(m_options.end);
                reply = "226 Transfer complete.";
            }
        } else if (verb == "QUIT") {
            control.send("221 Goodbye.\r\n");
            break;
        }
        // The verb is in upper case here, so hangUpAfter has to be too ("RETR", not "retr"). AUTH
        // and QUIT leave the chain earlier and do not get here.
        if (!control.send(reply + "\r\n") || verb == m_options.hangUpAfter)
            break;
    }
    if (dataListenFd >= 0)
        ::close(dataListenFd);
}

} // namespace relayon::test
