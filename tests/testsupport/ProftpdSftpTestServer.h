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

struct ProftpdSftpServerOptions {
    SshKeyType hostKeyType = SshKeyType::Ed25519; // the only host key
    SshKeyType clientKeyType = SshKeyType::Ed25519;
    bool passwordLogin = true;
};

// ProFTPD's mod_sftp on a free loopback port: an SSH and SFTP server that
// shares no code with OpenSSH. It runs from the private folder `make deps`
// unpacks ProFTPD into (FtpTestServer::proftpdDir()), with a configuration,
// host key, authorized keys (RFC 4716, as mod_sftp reads them) and password
// file of its own. Started by the constructor and stopped, with every
// session, by the destructor.
//
// The login "relayon" has a random password; its sessions run as the
// system user "relayon-sftp" when the fixture is root, as the fixture's
// user otherwise. No chroot: dataDir() is the same path for the client.
//
//     ProftpdSftpTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class ProftpdSftpTestServer {
public:
    explicit ProftpdSftpTestServer(ProftpdSftpServerOptions options = {});
    ~ProftpdSftpTestServer();
    ProftpdSftpTestServer(const ProftpdSftpTestServer &) = delete;
    ProftpdSftpTestServer &operator=(const ProftpdSftpTestServer &) = delete;

    bool isRunning() const;
    // ProFTPD or its mod_sftp are not unpacked here.
    bool isUnavailable() const { return m_unavailable; }
    QString errorString() const { return m_error; }

    const ProftpdSftpServerOptions &options() const { return m_options; }
    QString host() const;
    quint16 port() const { return m_port; }
    QString user() const;
    bool hasPasswordLogin() const { return m_options.passwordLogin; }
    QByteArray password() const { return m_password; }
    QString clientKeyPath() const;   // private key; the public one beside it with ".pub"
    QString hostKeyFingerprint() const { return m_hostKeyFingerprint; }
    QString hostKeyType() const;     // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256"
    QString hostPublicKey() const { return m_hostKeyLine; }
    QString knownHostsLine() const;  // "[127.0.0.1]:PORT ssh-ed25519 AAAA..."
    QString knownHostsPath() const;  // a file holding knownHostsLine()
    SshKnownHosts knownHosts() const;
    SshEndpoint endpoint() const;
    QString dataDir() const;         // absolute, the login's home, writable by it
    QString log() const;             // ProFTPD's and mod_sftp's messages

    void stop();

private:
    void start();
    bool prepare();
    bool prepareAccount();
    bool makeKeys();
    bool writeConfig() const;
    bool launch();
    QProcessEnvironment environment() const;
    void fail(const QString &message, bool unavailable = false);

    ProftpdSftpServerOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QByteArray m_password;
    QString m_hostKeyFingerprint;
    QString m_hostKeyLine;
    QString m_error;
    bool m_unavailable = false;
};

} // namespace relayon::test
