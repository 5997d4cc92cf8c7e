#pragma once

#include "testsupport/SshServerFixture.h"

namespace relayon::test {

struct RcloneSftpServerOptions {
    SshKeyType hostKeyType = SshKeyType::Ed25519;
    SshKeyType clientKeyType = SshKeyType::Ed25519;
    bool passwordLogin = true;
};

// rclone's SFTP server (`rclone serve sftp`, Debian package rclone) on a
// free loopback port: an SSH server written in Go, over rclone's file layer
// with its cache off, as people serve cloud storage. That layer writes a
// file only from its start: an upload that goes on at an offset is
// refused, which is what a resumed upload meets on such servers.
//
// It serves the root folder, so that dataDir() is the same path for the
// client; it takes the client key and, with passwordLogin, the login
// "relayon" with a random password (given through the environment).
//
//     RcloneSftpTestServer server;
//     RELAYON_REQUIRE_SSH_SERVER(server);
class RcloneSftpTestServer : public SshServerFixture {
public:
    explicit RcloneSftpTestServer(RcloneSftpServerOptions options = {});

    const RcloneSftpServerOptions &options() const { return m_options; }
    QString user() const override;
    QString log() const override;

private:
    void start();
    bool makeKeys();
    bool launch();

    RcloneSftpServerOptions m_options;
};

} // namespace relayon::test
