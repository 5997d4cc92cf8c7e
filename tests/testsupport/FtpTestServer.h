#pragma once

#include "testsupport/TestPki.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QProcess;

namespace relayon::test {

enum class FtpServerKind {
    PyFtpd, // pyftpdlib: a named user, MLSD, MFMT, fault injection
    Vsftpd, // Debian's vsftpd: anonymous login, LIST only, MDTM to set times
    ProFtpd, // Debian's ProFTPD with mod_tls, unpacked privately: a named user, MLSD, MFMT
};

enum class FtpServerTls { None, Explicit, Implicit };

// The TLS versions the server speaks.
enum class FtpServerTlsVersion { Any, Tls12, Tls13 };

// Which certificate the server shows (all from its TestPki).
enum class FtpServerCertificate { Trusted, Untrusted, WrongName };

// Misbehaviour on demand (pyftpdlib only). The faults belong to the server,
// not to a connection, so a client that reconnects meets the next state.
struct FtpServerFaults {
    // In the first STOR, once this many bytes arrived, the control and data
    // connections are reset (no reply, no TLS close). Later STORs work.
    qint64 dropControlAfterBytes = -1;
    // The first data transfer commands (LIST, NLST, MLSD, RETR, STOR, APPE)
    // answer "425 Can't open data connection.".
    int data425Count = 0;
    // The reply to the first use of this command comes late; "BANNER" delays
    // the greeting of the first connection.
    QString delayReplyCommand = {};
    double delayReplySeconds = 0;
    // Every login gets 530.
    bool refuseLogin = false;
    // Commands answered with an error code instead of being carried out:
    // "CMD:CODE" for the first use, "CMD:CODE:COUNT" for the first COUNT
    // uses ("STOR:550", "DELE:550:2").
    QStringList failReplies = {};
    // The files below the root may take this many bytes together; an upload
    // that goes beyond is cut with "552 ... Exceeded storage allocation."
    // and its partial file kept, as a full disk or quota leaves it.
    qint64 quotaBytes = -1;
    // When set, the words of the greeting, of a refused login and of the
    // refusals above, as a hostile server may choose them (escape
    // sequences and other control characters included).
    QString replyText = {};

    bool any() const;
};

struct FtpServerOptions {
    FtpServerKind kind = FtpServerKind::PyFtpd;
    FtpServerTls tls = FtpServerTls::None;
    FtpServerTlsVersion tlsVersion = FtpServerTlsVersion::Any;
    bool requireClientCert = false;
    bool ipv6 = false; // listen on ::1 instead of 127.0.0.1
    FtpServerCertificate certificate = FtpServerCertificate::Trusted;
    bool anonymous = false; // USER anonymous works too (vsftpd knows no other login)
    // pyftpdlib only:
    QStringList disabledCommands = {}; // answered with 500 and left out of FEAT (MLSD, MFMT, ...)
    QStringList hiddenCommands = {};   // carried out, but left out of FEAT
    // Digests of files the server computes and announces: "HASH" (with OPTS
    // HASH, SHA-256 selected first), "XSHA256", "XSHA1", "XMD5", "XCRC".
    QStringList digestCommands = {};
    // The user may not rename (RNFR/RNTO get 550); everything else works.
    bool noRenameRight = false;
    FtpServerFaults faults = {};
    const TestPki *pki = nullptr;  // nullptr: TestPki::shared()
};

// A real FTP server on a free loopback port, started by the constructor and
// stopped, with everything it forked, by the destructor. The login starts in
// "/", which the client may not write to on vsftpd; remoteDir() is the
// writable folder the tests work in, and rootDir() the same folder on disk.
//
//     FtpTestServer server({.kind = FtpServerKind::Vsftpd, .tls = FtpServerTls::Explicit});
//     RELAYON_REQUIRE_FTP_SERVER(server);
class FtpTestServer {
public:
    explicit FtpTestServer(FtpServerOptions options = {});
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    bool isRunning() const;
    // The server cannot run on this machine (package or interpreter missing).
    bool isUnavailable() const { return m_unavailable; }
    QString errorString() const { return m_error; }
    // Set in CI (CI=true), where every server is installed: a server that
    // does not start fails the test instead of skipping it.
    static bool mustStart();
    // Where `make deps` unpacks ProFTPD (RELAYON_PROFTPD_DIR overrides it).
    static QString proftpdDir();

    const FtpServerOptions &options() const { return m_options; }
    QString host() const;     // "127.0.0.1" or "::1"
    quint16 port() const { return m_port; }
    QString user() const;     // "relayon", or "anonymous" for vsftpd
    QString password() const; // "s3cret-pass", any for anonymous
    QString remoteDir() const { return m_remoteDir; } // "/pub" (the real path for a vsftpd not run by root)
    QString rootDir() const;  // remoteDir() on the local disk
    const TestPki &pki() const;

    // Creates a file or folder (with the folders above it) below rootDir(),
    // owned like rootDir(), so the server may change, rename or delete it.
    bool putFile(const QString &relativePath, const QByteArray &data, const QDateTime &modified = {}) const;
    bool putDir(const QString &relativePath) const;

    // What the server logged so far (connections, commands, errors).
    QString log() const;

    void stop();

private:
    QStringList arguments() const;
    QStringList tlsArguments() const;
    QStringList faultArguments() const;
    void start();
    bool waitUntilReady();
    bool takeStatusLine(const QString &line);
    void fail(const QString &message, bool unavailable = false);
    bool handOver(const QString &path) const;

    FtpServerOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_remoteDir;
    QString m_error;
    bool m_unavailable = false;
};

} // namespace relayon::test

// Skips the test when the server cannot run here (with the reason), except
// in CI, where it fails; a server that is installed but does not start
// always fails.
#define RELAYON_REQUIRE_FTP_SERVER(server)                                                                  \
    do {                                                                                                    \
        if (!(server).isRunning()) {                                                                        \
            if ((server).isUnavailable() && !::relayon::test::FtpTestServer::mustStart())                   \
                GTEST_SKIP() << (server).errorString().toStdString();                                       \
            FAIL() << (server).errorString().toStdString();                                                 \
        }                                                                                                   \
    } while (false)
