#pragma once

#include "testsupport/FtpTestServer.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTools.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace relayon::test {

struct DropbearServerOptions {
    SshKeyType hostKeyType = SshKeyType::Ed25519;
    SshKeyType clientKeyType = SshKeyType::Ed25519;
    bool passwordLogin = true;
};

// Dropbear (Debian dropbear-bin) on a free loopback port, an SSH server
// that is not OpenSSH's; its SFTP is OpenSSH's sftp-server, which Debian's
// openssh-sftp-server puts where dropbear looks (/usr/lib/sftp-server).
// Started by the constructor and stopped, with every session, by the
// destructor.
//
// Dropbear takes accounts, home folders (with ~/.ssh/authorized_keys) and
// passwords from the passwd database only, so it runs under nss_wrapper
// with a passwd file of its own: the login "relayon-dropbear" has its home
// in the fixture's folder and a random password of its own, and no system
// file changes. Run as root, its sessions run with the uid of the system
// user "relayon-sftp"; run by another user, with that user's.
//
//     DropbearTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class DropbearTestServer {
public:
    explicit DropbearTestServer(DropbearServerOptions options = {});
    ~DropbearTestServer();
    DropbearTestServer(const DropbearTestServer &) = delete;
    DropbearTestServer &operator=(const DropbearTestServer &) = delete;

    bool isRunning() const;
    // dropbear, nss_wrapper or sftp-server are not installed here.
    bool isUnavailable() const { return m_unavailable; }
    QString errorString() const { return m_error; }

    const DropbearServerOptions &options() const { return m_options; }
    QString host() const;
    quint16 port() const { return m_port; }
    QString user() const;
    bool hasPasswordLogin() const { return m_options.passwordLogin; }
    QByteArray password() const { return m_password; }
    QString clientKeyPath() const;       // private key; the public one beside it with ".pub"
    QString hostKeyFingerprint() const { return m_hostKeyFingerprint; }
    QString hostKeyType() const;         // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256"
    QString hostPublicKey() const { return m_hostKeyLine; }
    QString knownHostsLine() const;      // "[127.0.0.1]:PORT ssh-ed25519 AAAA..."
    QString knownHostsPath() const;      // a file holding knownHostsLine()
    SshKnownHosts knownHosts() const;
    SshEndpoint endpoint() const;
    QString dataDir() const;             // absolute, writable by the login
    QString log() const;

    void stop();

private:
    void start();
    bool prepare();
    bool prepareAccount();
    bool makeHostKey();
    bool launch();
    void fail(const QString &message, bool unavailable = false);

    DropbearServerOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QByteArray m_password;
    QString m_hostKeyFingerprint;
    QString m_hostKeyLine;
    QString m_error;
    bool m_unavailable = false;
};

} // namespace relayon::test
