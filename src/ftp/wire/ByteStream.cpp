#include "ftp/wire/ByteStream.h"

#include "ftp/wire/TlsContext.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {

TFtpStatus TPlainStream::read(char *buffer, qint64 size, qint64 &got, int timeoutMs)
{
    return m_socket.readSome(buffer, size, got, timeoutMs);
}

TFtpStatus TPlainStream::write(const char *data, qint64 size, int timeoutMs)
{
    return m_socket.writeAll(data, size, timeoutMs);
}

TFtpStatus TPlainStream::finish(int)
{
    m_socket.close();
    return TFtpStatus::success();
}

namespace {

// OpenSSL writes with write(2), and a write to a connection the server has
// reset raises SIGPIPE, which would end the program: OpenSSL even writes
// unasked, an alert when it reads the server's close. While a guard lives,
// SIGPIPE is held back for the calling thread, and one raised meanwhile is
// taken off, so the write just fails with EPIPE.
class TSigpipeGuard {
public:
    TSigpipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        m_wasPending = pending();
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~TSigpipeGuard()
    {
        if (!m_blocked)
            return;
        if (!m_wasPending && pending()) {
            const timespec noWait{};
            sigtimedwait(&m_pipe, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    TSigpipeGuard(const TSigpipeGuard &) = delete;
    TSigpipeGuard &operator=(const TSigpipeGuard &) = delete;

private:
    static bool pending()
    {
        sigset_t set;
        return sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
    }

    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_blocked = false;
};

// The certificate must name the host we asked for: an IP address is matched
// against the IP entries, a name against the DNS entries (and sent as SNI).
// A check that cannot be set up would let any certificate pass, so it fails
// the connection.
TFtpStatus checkHostName(SSL *ssl, const QString &hostName)
{
    const QByteArray host = hostName.toUtf8();
    unsigned char binary[sizeof(in6_addr)];
    const bool isAddress = inet_pton(AF_INET, host.constData(), binary) == 1
        || inet_pton(AF_INET6, host.constData(), binary) == 1;
    bool ok = false;
    if (isAddress)
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.constData()) == 1;
    else if (!host.isEmpty())
        ok = SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.constData()))
                == 1
            && SSL_set1_host(ssl, host.constData()) == 1;
    if (ok)
        return TFtpStatus::success();
    const QString why = OpenSslErrorText();
    return TFtpStatus::fail(TFtpErrorKind::Tls, u"The certificate check for the host name \"%1\" cannot be set up%2"_s.arg(
                                                    hostName, why.isEmpty() ? QString() : u": "_s + why));
}

// The server's own certificate of a chain the checks refused. The handshake
// stopped at the first fault, which may lie at the chain's authority, so it
// is taken from the chain the server sent.
QString refusedCertificate(SSL *ssl)
{
    STACK_OF(X509) *chain = SSL_get_peer_cert_chain(ssl);
    X509 *own = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : SSL_get0_peer_certificate(ssl);
    return DescribeCertificate(own).fingerprint;
}

} // namespace

std::unique_ptr<TTlsStream> TTlsStream::handshake(TSocket &&socket, const TTlsContext &context,
                                                  const Options &options, int timeoutMs, TFtpStatus &status)
{
    const TSigpipeGuard noSigpipe;
    SSL *ssl = SSL_new(context.get());
    if (!ssl) {
        status = TFtpStatus::fail(TFtpErrorKind::Tls, OpenSslErrorText());
        return nullptr;
    }
    std::unique_ptr<TTlsStream> stream(new TTlsStream(std::move(socket), ssl));
    if (SSL_set_fd(ssl, stream->m_socket.fd()) != 1) {
        status = TFtpStatus::fail(TFtpErrorKind::Tls, OpenSslErrorText());
        return nullptr;
    }
    if (options.tolerateMissingCloseNotify)
        SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    status = checkHostName(ssl, options.hostName);
    if (!status.ok())
        return nullptr;
    stream->m_sessions = options.resumeFrom ? options.resumeFrom : std::make_shared<TTlsSessions>();
    if (!TTlsContext::collectSessions(ssl, stream->m_sessions.get())) {
        status = TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS sessions cannot be kept: "_s + OpenSslErrorText());
        return nullptr;
    }
    if (SSL_SESSION *session = stream->m_sessions->take(); session && SSL_set_session(ssl, session) != 1)
        ERR_clear_error(); // a full handshake instead

    for (;;) {
        const int rc = SSL_connect(ssl);
        if (rc == 1)
            break;
        bool again = false;
        status = stream->retryAfter(rc, timeoutMs, again);
        if (!status.ok() || !again) {
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK && status.kind == TFtpErrorKind::Tls) {
                status.message = u"Certificate of %1 not accepted: %2"_s.arg(
                    options.hostName, QString::fromLatin1(X509_verify_cert_error_string(verify)));
                status.refusedCertificate = refusedCertificate(ssl);
            }
            if (status.ok())
                status = TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS handshake failed"_s);
            return nullptr;
        }
    }
    status = TFtpStatus::success();
    return stream;
}

bool TTlsStream::sessionReused() const
{
    return SSL_session_reused(m_ssl) == 1;
}

QString TTlsStream::protocol() const
{
    return QString::fromLatin1(SSL_get_version(m_ssl));
}

TTlsStream::~TTlsStream()
{
    SSL_free(m_ssl);
}

TFtpStatus TTlsStream::retryAfter(int rc, int timeoutMs, bool &again)
{
    again = false;
    const int error = SSL_get_error(m_ssl, rc);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        again = true;
        return m_socket.waitReadable(timeoutMs);
    case SSL_ERROR_WANT_WRITE:
        again = true;
        return m_socket.waitWritable(timeoutMs);
    case SSL_ERROR_ZERO_RETURN:
        return TFtpStatus::fail(TFtpErrorKind::Closed, u"Connection closed gracefully."_s);
    case SSL_ERROR_SYSCALL: {
        const int sysError = errno;
        const QString detail = OpenSslErrorText();
        if (sysError == 0 || sysError == ECONNRESET || sysError == EPIPE)
            return TFtpStatus::fail(TFtpErrorKind::Closed,
                                    detail.isEmpty() ? u"Connection closed by the server."_s : detail);
        return TFtpStatus::fail(TFtpErrorKind::Socket, SystemErrorMessage(sysError));
    }
    default: {
        const QString detail = OpenSslErrorText();
        if (detail.contains(u"unexpected eof"_s, Qt::CaseInsensitive))
            return TFtpStatus::fail(TFtpErrorKind::Closed, detail);
        return TFtpStatus::fail(TFtpErrorKind::Tls, detail.isEmpty() ? u"TLS error"_s : detail);
    }
    }
}

TFtpStatus TTlsStream::read(char *buffer, qint64 size, qint64 &got, int timeoutMs)
{
    const TSigpipeGuard noSigpipe;
    got = 0;
    for (;;) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, buffer, size_t(size), &n);
        if (rc == 1) {
            got = qint64(n);
            return TFtpStatus::success();
        }
        const int error = SSL_get_error(m_ssl, rc);
        // close_notify, or with tolerateMissingCloseNotify a plain TCP
        // close: the end of the data. Anything else (a record that fails
        // its check, a protocol error) is a failed transfer.
        if (error == SSL_ERROR_ZERO_RETURN)
            return TFtpStatus::success();
        bool again = false;
        TFtpStatus status = retryAfter(rc, timeoutMs, again);
        if (!status.ok())
            return status;
        if (!again)
            return TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS read failed"_s);
    }
}

TFtpStatus TTlsStream::write(const char *data, qint64 size, int timeoutMs)
{
    const TSigpipeGuard noSigpipe;
    qint64 done = 0;
    while (done < size) {
        size_t n = 0;
        const int rc = SSL_write_ex(m_ssl, data + done, size_t(size - done), &n);
        if (rc == 1) {
            done += qint64(n);
            m_wroteData = true;
            continue;
        }
        bool again = false;
        TFtpStatus status = retryAfter(rc, timeoutMs, again);
        if (!status.ok())
            return status;
        if (!again)
            return TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS write failed"_s);
    }
    return TFtpStatus::success();
}

TFtpStatus TTlsStream::finish(int timeoutMs)
{
    const TSigpipeGuard noSigpipe;
    // close_notify tells the server the data is complete. After an upload
    // the server then closes its side: closing first, with bytes of the
    // server still unread (TLS 1.3 session tickets come unasked), would make
    // the kernel reset the connection and throw away data it has not sent
    // yet. A download that ends early is simply cut off.
    readWaitingRecords();
    bool peerClosed = !m_wroteData;
    for (int i = 0; i < 4; ++i) {
        const int rc = SSL_shutdown(m_ssl);
        if (rc >= 0) {
            peerClosed = peerClosed || rc == 1;
            break;
        }
        bool again = false;
        if (!retryAfter(rc, timeoutMs, again).ok() || !again) {
            peerClosed = true; // nothing more can be read
            break;
        }
    }
    TFtpStatus status = TFtpStatus::success();
    if (!peerClosed) {
        m_socket.shutdownWrite();
        status = awaitPeerClose(timeoutMs);
    }
    ERR_clear_error();
    m_socket.close();
    return status;
}

void TTlsStream::readWaitingRecords()
{
    // Enough for the few tickets a server sends; a download that is cut
    // short may leave more, which are of no use then.
    constexpr int kMaxReads = 8;
    char scratch[4096];
    size_t n = 0;
    for (int i = 0; i < kMaxReads && SSL_read_ex(m_ssl, scratch, sizeof scratch, &n) == 1; ++i) {
    }
    ERR_clear_error();
}

TFtpStatus TTlsStream::awaitPeerClose(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    char scratch[4096];
    for (;;) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, scratch, sizeof scratch, &n);
        if (rc == 1)
            continue;
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return TFtpStatus::success(); // closed, with or without close_notify
        const int left = timeoutMs > 0 ? timeoutMs - int(clock.elapsed()) : 0;
        if (timeoutMs > 0 && left <= 0)
            return TFtpStatus::fail(TFtpErrorKind::Timeout, u"The server did not close the data connection."_s);
        bool again = false;
        const TFtpStatus status = retryAfter(rc, left, again);
        if (!status.ok())
            return status;
    }
}

} // namespace relayon::ftp
