#pragma once

#include "ftp/wire/FtpStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/ssl.h>

#include <deque>
#include <functional>
#include <memory>

namespace relayon::ftp {

// What the client learns of a server certificate during a handshake.
struct TPeerCertificate {
    int version = 0;
    QString serialHex; // without separators
    QString subject;
    QString issuer;    // one-line form
    QString fingerprint; // SHA-256, colon-separated upper-case hex
    QDateTime validUntil;
};

// The sessions a server hands out on one control connection and on the
// data connections that resume it. TLS 1.3 servers hand out tickets after a
// handshake, and several take each one only once (vsftpd, ProFTPD), while
// not every data connection brings a new one (ProFTPD gives none on a
// resumed upload); a TLS 1.2 session is resumed again and again and no
// new one comes. So each data connection takes the newest session that was
// not resumed yet, and only when there is none, the one taken last again.
class TTlsSessions {
public:
    TTlsSessions() = default;
    TTlsSessions(const TTlsSessions &) = delete;
    TTlsSessions &operator=(const TTlsSessions &) = delete;

    // Takes over the reference.
    void offer(SSL_SESSION *session);
    // The session for the next data connection, owned by this object until
    // the next take(); null before the server handed out any.
    SSL_SESSION *take();
    // Handed out and not taken yet.
    qsizetype unusedCount() const { return qsizetype(m_unused.size()); }

private:
    struct Free {
        void operator()(SSL_SESSION *session) const { SSL_SESSION_free(session); }
    };
    using TSession = std::unique_ptr<SSL_SESSION, Free>;

    std::deque<TSession> m_unused; // oldest first
    TSession m_taken;
};

// One TLS client configuration: trusted roots (a root certificate file or,
// without one, the system's), an optional client certificate with its key,
// TLS 1.2 and later. Every connection checks the server's certificate chain
// and that it names the host that was asked for, and keeps the sessions the
// server hands out so that other connections can resume them.
class TTlsContext {
public:
    struct Config {
        QString rootCertFile; // empty: the system's trusted certificates
        QString certFile;     // client certificate; empty for none
        QString keyFile;
        std::function<QByteArray()> keyPassword;
    };

    static std::unique_ptr<TTlsContext> create(const Config &config, QString *error);
    ~TTlsContext();
    TTlsContext(const TTlsContext &) = delete;
    TTlsContext &operator=(const TTlsContext &) = delete;

    SSL_CTX *get() const { return m_ctx; }

    // Called for every certificate of a server's chain with the library's
    // own verdict; the last call describes the server's own certificate.
    std::function<void(const TPeerCertificate &, bool verified)> onCertificate;

    // True when the OpenSSL library can make a context at all; otherwise
    // `why` says what OpenSSL reported.
    static bool libraryUsable(QString *why = nullptr);

    // Where the sessions handed out on `ssl` go from now on; `sessions`
    // must outlive `ssl`.
    static bool collectSessions(SSL *ssl, TTlsSessions *sessions);

private:
    TTlsContext() = default;
    static int verifyCallback(int preverifyOk, X509_STORE_CTX *store);
    static int passwordCallback(char *buffer, int size, int rwflag, void *userdata);
    static int newSessionCallback(SSL *ssl, SSL_SESSION *session);

    SSL_CTX *m_ctx = nullptr;
    Config m_config;
};

TPeerCertificate DescribeCertificate(X509 *cert);
QString OpenSslErrorText();

} // namespace relayon::ftp
