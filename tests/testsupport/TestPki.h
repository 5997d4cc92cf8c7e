#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace relayon::test {

// A certificate and its private key, both PEM files.
struct TestCertificate {
    QString cert;
    QString key;
};

// A throwaway certificate authority with the certificates TLS tests need,
// made with the openssl command line into a temporary folder (RSA 2048,
// SHA-256). Subjects: the CA is "CN=Relayon Test CA,O=Relayon Tests", the
// server "CN=localhost,O=Relayon Tests", the client
// "CN=relayon-client,O=Relayon Tests"; the untrusted CA is
// "CN=Relayon Untrusted CA,O=Elsewhere".
class TestPki {
public:
    TestPki();
    TestPki(const TestPki &) = delete;
    TestPki &operator=(const TestPki &) = delete;

    // Made once per test program, on first use.
    static const TestPki &shared();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The openssl command is not installed (as opposed to having failed).
    bool isOpensslMissing() const { return m_opensslMissing; }
    QString dir() const { return m_dir.path(); }

    QString caCert() const;
    // Signed by the CA, for the names localhost, 127.0.0.1 and ::1.
    TestCertificate server() const;
    // Signed by the CA, for client authentication; the key is not encrypted.
    TestCertificate client() const;
    // The client's key again, encrypted (PKCS#8, AES-256) with keyPassword().
    QString clientKeyEncrypted() const;
    QByteArray keyPassword() const;

    // A second CA that nobody trusts, with a server certificate for the
    // right names and a client certificate.
    QString untrustedCaCert() const;
    TestCertificate untrustedServer() const;
    TestCertificate untrustedClient() const;
    // Signed by the trusted CA for "wrong.example.invalid" only.
    TestCertificate wrongNameServer() const;

private:
    QString file(const QString &name) const;
    bool makeCa(const QString &name, const QString &subject);
    bool makeSigned(const QString &name, const QString &ca, const QString &subject, const QString &extensions);
    bool encryptKey(const QString &key, const QString &encrypted);
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
    bool m_opensslMissing = false;
};

} // namespace relayon::test
