/*
 * Makes a set of test certificates and keys by running the openssl command in a temporary folder.
 * The constructor does all the work as one chain of steps, and each step finds the files of
 * earlier ones by a shared base name, such as "ca" for ca.crt and ca.key. Every step ends in one
 * function that runs the process and records a failure in m_error, which is also what marks the
 * object as invalid. The accessors only build paths, so a caller has to check isValid() before
 * using them.
 */
#include "testsupport/TestPki.h"

#include <QFile>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

// These constants are built during static initialization, so a TestPki must not be created by a
// static object in another source file, which might run first.
const QString kPasswordVariable = u"RELAYON_TEST_KEY_PASSWORD"_s;

// The tests connect by name and by loopback address, so both kinds of entry are listed; a client
// compares an IP address with the IP entries, not with the DNS ones.
const QString kServerExtensions = u"basicConstraints=critical,CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=serverAuth\n"
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                                  "subjectKeyIdentifier=hash\n"
                                  "authorityKeyIdentifier=keyid,issuer\n"_s;

const QString kClientExtensions = u"basicConstraints=critical,CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=clientAuth\n"
                                  "subjectKeyIdentifier=hash\n"
                                  "authorityKeyIdentifier=keyid,issuer\n"_s;

// Differs from the server extensions only in the name, so that a refusal of this certificate can
// be put down to the name check.
const QString kWrongNameExtensions = u"basicConstraints=critical,CA:FALSE\n"
                                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "subjectAltName=DNS:wrong.example.invalid\n"
                                     "subjectKeyIdentifier=hash\n"
                                     "authorityKeyIdentifier=keyid,issuer\n"_s;

} // namespace

TestPki::TestPki()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return;
    }
    // The order matters: a CA must exist before makeSigned() reads its certificate and key, and
    // client.key before encryptKey() reads it. The && chain stops at the first failure, so m_error
    // keeps the message of the step that broke.
    const bool made =
        makeCa(u"ca"_s, u"/CN=Relayon Test CA/O=Relayon Tests"_s)
        && makeSigned(u"server"_s, u"ca"_s, u"/CN=localhost/O=Relayon Tests"_s, kServerExtensions)
        && makeSigned(u"client"_s, u"ca"_s, u"/CN=relayon-client/O=Relayon Tests"_s, kClientExtensions)
        && encryptKey(file(u"client.key"_s), clientKeyEncrypted())
        && makeSigned(u"wrong-name"_s, u"ca"_s, u"/CN=wrong.example.invalid/O=Relayon Tests"_s,
                      kWrongNameExtensions)
        && makeCa(u"untrusted-ca"_s, u"/CN=Relayon Untrusted CA/O=Elsewhere"_s)
        && makeSigned(u"untrusted-server"_s, u"untrusted-ca"_s, u"/CN=localhost/O=Elsewhere"_s, kServerExtensions)
        && makeSigned(u"untrusted-client"_s, u"untrusted-ca"_s, u"/CN=relayon-client/O=Elsewhere"_s,
                      kClientExtensions);
    // isValid() looks only at m_error, so a broken chain must never leave it empty.
    if (!made && m_error.isEmpty())
        m_error = u"could not make the test certificates"_s;
}

const TestPki &TestPki::shared()
{
    // A failed attempt is kept as well: later callers get the same invalid object and openssl is
    // not tried again.
    static const TestPki pki;
    return pki;
}

QString TestPki::caCert() const { return file(u"ca.crt"_s); }
TestCertificate TestPki::server() const { return {file(u"server.crt"_s), file(u"server.key"_s)}; }
TestCertificate TestPki::client() const { return {file(u"client.crt"_s), file(u"client.key"_s)}; }
QString TestPki::clientKeyEncrypted() const { return file(u"client-encrypted.key"_s); }
QByteArray TestPki::keyPassword() const { return QByteArrayLiteral("Key pass 42"); }
QString TestPki::untrustedCaCert() const { return file(u"untrusted-ca.crt"_s); }
TestCertificate TestPki::untrustedServer() const
{
    return {file(u"untrusted-server.crt"_s), file(u"untrusted-server.key"_s)};
}
TestCertificate TestPki::untrustedClient() const
{
    return {file(u"untrusted-client.crt"_s), file(u"untrusted-client.key"_s)};
}
TestCertificate TestPki::wrongNameServer() const { return {file(u"wrong-name.crt"_s), file(u"wrong-name.key"_s)}; }

QString TestPki::file(const QString &name) const { return m_dir.filePath(name); }

bool TestPki::makeCa(const QString &name, const QString &subject)
{
    // With -x509 the request is signed by its own key at once, so no .csr file arises. -nodes
    // leaves the key unencrypted, as makeSigned() passes no password for it.
    return openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-sha256"_s, u"-days"_s,
                    u"3650"_s, u"-subj"_s, subject, u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s,
                    u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s, u"-keyout"_s, file(name + u".key"_s),
                    u"-out"_s, file(name + u".crt"_s)});
}

bool TestPki::makeSigned(const QString &name, const QString &ca, const QString &subject, const QString &extensions)
{
    // The extensions go through a file because "openssl x509 -req" reads them with -extfile.
    // Flushing here brings out a write error, such as a full disk, before openssl reads a
    // truncated file.
    QFile ext(file(name + u".ext"_s));
    if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions.toUtf8()) < 0 || !ext.flush()) {
        m_error = ext.fileName() + u": "_s + ext.errorString();
        return false;
    }
    ext.close();
    // Two runs: the first makes the key and a request, the second has the CA sign it.
    // -CAcreateserial lets the first signature of a CA go ahead without a serial number file.
    return openssl({u"req"_s, u"-new"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, subject,
                    u"-keyout"_s, file(name + u".key"_s), u"-out"_s, file(name + u".csr"_s)})
           && openssl({u"x509"_s, u"-req"_s, u"-sha256"_s, u"-days"_s, u"825"_s, u"-in"_s, file(name + u".csr"_s),
                       u"-CA"_s, file(ca + u".crt"_s), u"-CAkey"_s, file(ca + u".key"_s), u"-CAcreateserial"_s,
                       u"-extfile"_s, ext.fileName(), u"-out"_s, file(name + u".crt"_s)});
}

bool TestPki::encryptKey(const QString &key, const QString &encrypted)
{
    // The password is passed by the name of an environment variable that openssl() sets, which
    // keeps it out of the argument list and so out of the error text built from it.
    return openssl({u"pkey"_s, u"-in"_s, key, u"-aes-256-cbc"_s, u"-passout"_s, u"env:"_s + kPasswordVariable,
                    u"-out"_s, encrypted});
}

bool TestPki::openssl(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kPasswordVariable, QString::fromLatin1(keyPassword()));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, an unexpected prompt ends at once instead of waiting for the time
    // limit.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(u"openssl"_s, arguments);
    if (!p.waitForStarted(30000)) {
        // Only a program that could not be launched counts as missing; running out of the 30
        // seconds is an ordinary failure.
        m_opensslMissing = p.error() == QProcess::FailedToStart;
        m_error = u"openssl cannot be started (Debian package openssl): "_s + p.errorString();
        return false;
    }
    // A time-out, a crash and a non-zero exit code are all failures. Since the channels are
    // merged, readAll() also returns what openssl wrote to its error output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = u"openssl "_s + arguments.join(u' ') + u" failed: "_s + QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

} // namespace relayon::test
