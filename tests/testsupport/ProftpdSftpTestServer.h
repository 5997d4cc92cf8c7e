#pragma once

#include "testsupport/SshServerFixture.h"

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
// file of its own.
//
// The login "relayon" has a random password and dataDir() as its home; its
// sessions run as the system user "relayon-sftp" when the fixture is root,
// as the fixture's user otherwise. There is no chroot.
//
//     ProftpdSftpTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class ProftpdSftpTestServer : public SshServerFixture {
public:
    explicit ProftpdSftpTestServer(ProftpdSftpServerOptions options = {});

    const ProftpdSftpServerOptions &options() const { return m_options; }
    QString user() const override;
    QString log() const override; // ProFTPD's and mod_sftp's messages

private:
    void start();
    bool prepareAccount();
    bool makeKeys();
    bool writeConfig() const;
    bool launch();
    QProcessEnvironment environment() const;

    ProftpdSftpServerOptions m_options;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace relayon::test
