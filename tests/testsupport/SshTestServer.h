#pragma once

#include "testsupport/FtpTestServer.h"
#include "testsupport/ScriptedFtpServer.h"
#include "testsupport/SshServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QProcess;

namespace relayon::test {

// The algorithms sshd offers.
enum class SshAlgorithms {
    Default, // Debian's sshd defaults
    // Only chacha20-poly1305@openssh.com, encrypt-then-MAC SHA-2 MACs and
    // curve25519 key exchange: a client limited to AES-CTR finds no cipher.
    ChachaOnly,
};

struct SshServerOptions {
    SshKeyType clientKeyType = SshKeyType::Ed25519;
    QByteArray clientKeyPassphrase = {}; // empty: the client key is not enciphered
    bool passwordLogin = true;           // offered only when the fixture runs as root
    // The only host key. Rsa also restricts sshd to the rsa-sha2-512 and
    // rsa-sha2-256 signatures (and their certificates).
    SshKeyType hostKeyType = SshKeyType::Ed25519;
    SshAlgorithms algorithms = SshAlgorithms::Default;
    // SFTP requests internal-sftp refuses ("-P"), e.g. {"setstat", "fsetstat",
    // "posix-rename"}: the names `sftp-server -Q requests` lists, without
    // "@openssh.com". sftp-server ignores names it does not know, so the
    // fixture refuses to start with one.
    QStringList deniedSftpRequests = {};
    // sshd also shows a certificate of its host key, signed by hostCaKey(),
    // so that a "@cert-authority" line vouches for it. Off by default: ssh
    // prefers the certificate even where known_hosts holds the plain key,
    // and its -v output then names the certificate's algorithm.
    bool hostCertificate = false;
};

// OpenSSH's sshd on a free loopback port, with its configuration, host key,
// client key and authorized keys in a temporary folder; started by the
// constructor and stopped, with every session it forked, by the destructor.
// SFTP is sshd's internal server, without a chroot: dataDir() is the same
// path on the disk and for the client.
//
// Run as root, the login is the system user "relayon-sftp" (made when
// missing), with a fresh random password while no other fixture uses it;
// run by another user, sshd can only let that user in, and by key only.
// Besides clientKeyPath() (in the authorized keys), a user certificate key
// logs in: userCertificateKeyPath() is in no authorized keys file, but its
// certificate is signed by a user CA that sshd trusts (TrustedUserCAKeys).
//
// Any fixture serves as a ProxyJump host too (TCP forwarding is on).
//
//     SshTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class SshTestServer : public SshServer {
public:
    explicit SshTestServer(SshServerOptions options = {});
    ~SshTestServer() override;
    SshTestServer(const SshTestServer &) = delete;
    SshTestServer &operator=(const SshTestServer &) = delete;

    bool isRunning() const override;
    // sshd or ssh-keygen are not installed here.
    bool isUnavailable() const override { return m_unavailable; }
    QString errorString() const override { return m_error; }

    const SshServerOptions &options() const { return m_options; }
    QString host() const override;
    quint16 port() const override { return m_port; }
    QString user() const override { return m_user; }
    bool hasPasswordLogin() const override { return !m_password.isEmpty(); }
    QByteArray password() const override { return m_password; }
    QString clientKeyPath() const override;
    QString hostKeyFingerprint() const override;
    QString hostKeyType() const override;
    QString hostPublicKey() const override;
    QString knownHostsLine() const override;
    QString knownHostsPath() const override;
    SshKnownHosts knownHosts() const override; // with certAuthority when hostCertificate is on
    QString hostCaKey() const;              // "ssh-ed25519 AAAA...": CA of the host certificate, if any
    QString hostCertificatePath() const;    // empty without hostCertificate
    QString userCaKey() const;              // "ssh-ed25519 AAAA...", the CA sshd trusts for user certificates
    QString userCertificateKeyPath() const; // private key of the certificate login (not enciphered)
    QString userCertificatePath() const;    // its certificate, for ssh's CertificateFile
    SshEndpoint endpoint() const override;
    QString dataDir() const override;
    QString log() const override;

    // Stops sshd, gives it a new host key and starts it on the same port, so
    // that what a client remembers of the old key no longer fits.
    bool restartWithNewHostKey();
    void stop() override;

private:
    void start();
    bool prepare();
    bool checkDeniedRequests();
    bool prepareLogin();
    bool makeHostKey();
    bool makeHostCertificate();
    bool makeClientKey();
    bool makeUserCertificate();
    QStringList algorithmLines() const;
    bool writeConfig() const;
    bool launch();
    bool waitUntilListening();
    void fail(const QString &message, bool unavailable = false);

    SshServerOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    ScriptedFd m_loginLock; // held (shared) while this fixture uses the system user's password
    quint16 m_port = 0;
    qint64 m_logStart = 0; // where the running sshd's lines begin in the log
    QString m_user;
    QByteArray m_password;
    QString m_hostKeyFingerprint;
    QString m_hostKeyLine; // "ssh-ed25519 AAAA..." without the comment
    QString m_hostCaLine;
    QString m_error;
    bool m_unavailable = false;
};

// An ssh-agent of its own on a socket in a temporary folder, holding one
// key; killed by the destructor.
class SshTestAgent {
public:
    explicit SshTestAgent(const QString &keyPath, const QByteArray &passphrase = {});
    ~SshTestAgent();
    SshTestAgent(const SshTestAgent &) = delete;
    SshTestAgent &operator=(const SshTestAgent &) = delete;

    bool isRunning() const;
    QString errorString() const { return m_error; }
    QByteArray socketPath() const; // for SSH_AUTH_SOCK

private:
    bool addKey(const QString &keyPath, const QByteArray &passphrase);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

// Writes an executable script that prints `answer`, for SSH_ASKPASS (with
// SSH_ASKPASS_REQUIRE=force), so OpenSSH's clients can be given a password
// or passphrase without a terminal.
bool WriteAskPassScript(const QString &path, const QByteArray &answer);

} // namespace relayon::test
