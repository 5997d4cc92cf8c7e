#pragma once

#include "testsupport/SshServerFixture.h"

namespace relayon::test {

struct DropbearServerOptions {
    SshKeyType hostKeyType = SshKeyType::Ed25519;
    SshKeyType clientKeyType = SshKeyType::Ed25519;
    bool passwordLogin = true;
};

// Dropbear (Debian dropbear-bin) on a free loopback port, an SSH server
// that is not OpenSSH's; its SFTP is OpenSSH's sftp-server, which Debian's
// openssh-sftp-server puts where dropbear looks for it (/usr/lib/sftp-server).
//
// Dropbear takes accounts, home folders (with ~/.ssh/authorized_keys) and
// passwords from the passwd database only, so it runs under nss_wrapper
// with a passwd file of its own: the login "relayon-dropbear" has its home
// in the fixture's folder and a random password, and no system file
// changes. Run as root, its sessions run as the system user "relayon-sftp";
// run by another user, as that user.
//
//     DropbearTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class DropbearTestServer : public SshServerFixture {
public:
    explicit DropbearTestServer(DropbearServerOptions options = {});

    const DropbearServerOptions &options() const { return m_options; }
    QString user() const override;
    QString log() const override;

private:
    void start();
    bool makeHostKey();
    bool prepareAccount();
    bool writeAccount(uid_t uid, gid_t gid);
    bool launch();

    DropbearServerOptions m_options;
};

} // namespace relayon::test
