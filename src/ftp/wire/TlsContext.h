#pragma once

#include "ftp/wire/FtpStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/ssl.h>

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

// One TLS client configuration: trusted roots (a root certificate file or,
// without one, the system's), an optional client certificate with its key,
// TLS 1.0 to 1.2. Every connection checks the server's certificate chain and
// that it names the host that was asked for.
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

    // True when the OpenSSL library can make a context at all.
    static bool libraryUsable();

private:
    TTlsContext() = default;
    static int verifyCallback(int preverifyOk, X509_STORE_CTX *store);
    static int passwordCallback(char *buffer, int size, int rwflag, void *userdata);

    SSL_CTX *m_ctx = nullptr;
    Config m_config;
};

TPeerCertificate DescribeCertificate(X509 *cert);
QString OpenSslErrorText();

} // namespace relayon::ftp
