#include "ftp/wire/ByteStream.h"

#include "ftp/wire/TlsContext.h"

#include <arpa/inet.h>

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

std::unique_ptr<TTlsStream> TTlsStream::handshake(TSocket &&socket, const TTlsContext &context,
                                                  const Options &options, int timeoutMs, TFtpStatus &status)
{
    SSL *ssl = SSL_new(context.get());
    if (!ssl) {
        status = TFtpStatus::fail(TFtpErrorKind::Tls, OpenSslErrorText());
        return nullptr;
    }
    std::unique_ptr<TTlsStream> stream(new TTlsStream(std::move(socket), ssl));
    SSL_set_fd(ssl, stream->m_socket.fd());
    if (options.tolerateMissingCloseNotify)
        SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The certificate must name the host we asked for: an IP address is
    // matched against the IP entries, a name against the DNS entries.
    const QByteArray host = options.hostName.toUtf8();
    unsigned char binary[sizeof(in6_addr)];
    const bool isAddress = inet_pton(AF_INET, host.constData(), binary) == 1
        || inet_pton(AF_INET6, host.constData(), binary) == 1;
    if (isAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.constData());
    } else if (!host.isEmpty()) {
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.constData()));
        SSL_set1_host(ssl, host.constData());
    }
    if (options.resume)
        SSL_set_session(ssl, options.resume);

    for (;;) {
        const int rc = SSL_connect(ssl);
        if (rc == 1)
            break;
        bool again = false;
        status = stream->retryAfter(rc, timeoutMs, again);
        if (!status.ok() || !again) {
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK && status.kind == TFtpErrorKind::Tls)
                status.message = u"Certificate of %1 not accepted: %2"_s.arg(
                    options.hostName, QString::fromLatin1(X509_verify_cert_error_string(verify)));
            if (status.ok())
                status = TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS handshake failed"_s);
            return nullptr;
        }
    }
    status = TFtpStatus::success();
    return stream;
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
    got = 0;
    for (;;) {
        size_t n = 0;
        const int rc = SSL_read_ex(m_ssl, buffer, size_t(size), &n);
        if (rc == 1) {
            got = qint64(n);
            return TFtpStatus::success();
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (error == SSL_ERROR_ZERO_RETURN)
            return TFtpStatus::success(); // close_notify: end of data
        if (error == SSL_ERROR_SSL && (SSL_get_options(m_ssl) & SSL_OP_IGNORE_UNEXPECTED_EOF)) {
            ERR_clear_error();
            return TFtpStatus::success();
        }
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
    qint64 done = 0;
    while (done < size) {
        size_t n = 0;
        const int rc = SSL_write_ex(m_ssl, data + done, size_t(size - done), &n);
        if (rc == 1) {
            done += qint64(n);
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
    // Send close_notify so the server knows the data is complete; its own
    // close_notify is not waited for.
    for (int i = 0; i < 4; ++i) {
        const int rc = SSL_shutdown(m_ssl);
        if (rc >= 0)
            break;
        bool again = false;
        if (!retryAfter(rc, timeoutMs, again).ok() || !again)
            break;
    }
    ERR_clear_error();
    m_socket.close();
    return TFtpStatus::success();
}

} // namespace relayon::ftp
