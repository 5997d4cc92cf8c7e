#pragma once

#include "testsupport/FtpTestServer.h"
#include "testsupport/SshClientHome.h"
#include "testsupport/SshTools.h"

#include <QByteArray>
#include <QString>

namespace relayon::test {

// What every SSH server fixture tells its clients (sshd, dropbear, ProFTPD's
// mod_sftp), so that one test can run over a table of server kinds:
//
//     const std::function<std::unique_ptr<SshServer>()> kinds[] = {
//         [] { return std::make_unique<SshTestServer>(); },
//         [] { return std::make_unique<DropbearTestServer>(); },
//     };
class SshServer {
public:
    virtual ~SshServer() = default;

    virtual bool isRunning() const = 0;
    // The server's software is not installed here.
    virtual bool isUnavailable() const = 0;
    virtual QString errorString() const = 0;

    virtual QString host() const = 0;                // "127.0.0.1"
    virtual quint16 port() const = 0;
    virtual QString user() const = 0;
    virtual bool hasPasswordLogin() const = 0;
    virtual QByteArray password() const = 0;
    virtual QString clientKeyPath() const = 0;       // private key; the public one beside it with ".pub"
    virtual QString hostKeyFingerprint() const = 0;  // "SHA256:<base64>", as ssh-keygen -l -E sha256 shows it
    virtual QString hostKeyType() const = 0;         // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256"
    virtual QString hostPublicKey() const = 0;       // "ssh-ed25519 AAAA...", no comment
    virtual QString knownHostsLine() const = 0;      // "[127.0.0.1]:PORT ssh-ed25519 AAAA..."
    virtual QString knownHostsPath() const = 0;      // a file holding knownHostsLine()
    virtual SshKnownHosts knownHosts() const = 0;    // every form of known_hosts line for the server
    virtual SshEndpoint endpoint() const = 0;        // host, port, user, client key, known_hosts line
    virtual QString dataDir() const = 0;             // absolute, the same path for the client, writable by user()
    virtual QString log() const = 0;                 // what the server wrote so far

    virtual void stop() = 0;
};

} // namespace relayon::test

// Skips the test when the server's software is not installed (with the
// reason), except in CI, where it fails; an installed server that does not
// start always fails. Takes every SshServer.
#define RELAYON_REQUIRE_SSH_SERVER(server)                                                                  \
    do {                                                                                                    \
        if (!(server).isRunning()) {                                                                        \
            if ((server).isUnavailable() && !::relayon::test::FtpTestServer::mustStart())                   \
                GTEST_SKIP() << (server).errorString().toStdString();                                       \
            FAIL() << (server).errorString().toStdString();                                                 \
        }                                                                                                   \
    } while (false)
