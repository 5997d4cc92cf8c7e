#pragma once

#include "testsupport/FtpTestServer.h"
#include "testsupport/SshTools.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace relayon::test {

// What a client needs to reach one of the SSH server fixtures with a key.
struct SshEndpoint {
    QString host;           // "127.0.0.1"
    quint16 port = 0;
    QString user;
    QString clientKeyPath;  // private key in the server's authorized keys
    QString knownHostsLine; // "[127.0.0.1]:PORT type AAAA..."
};

// One "Host" block of ~/.ssh/config.
struct SshHostEntry {
    QString alias;
    QString hostName = QStringLiteral("127.0.0.1");
    quint16 port = 22;
    QString user = {};
    QString identityFile = {};    // with IdentitiesOnly; none when empty
    QString proxyJump = {};       // an alias of the same config, or "user@host:port"
    QString knownHostsFile = {};  // UserKnownHostsFile; empty: the home's ~/.ssh/known_hosts
    QStringList options = {};     // further "Keyword value" lines
};

// A home folder for OpenSSH's client with ~/.ssh/config and
// ~/.ssh/known_hosts of the test's own, for programs that run `ssh` as a
// user would. ssh takes its home from the passwd database, not from HOME,
// so environment() also preloads nss_wrapper (Debian libnss-wrapper) with a
// passwd file naming this folder the current user's home.
//
//     SshClientHome home;
//     ASSERT_TRUE(home.isValid()) << home.errorString().toStdString();
//     home.addServer(u"jump"_s, jump.endpoint());
//     home.addServer(u"target"_s, target.endpoint(), u"jump"_s);
//     RunSshClient(u"sftp"_s, {u"-b"_s, u"-"_s, u"target"_s}, home.environment(), "ls\n");
class SshClientHome {
public:
    SshClientHome();
    SshClientHome(const SshClientHome &) = delete;
    SshClientHome &operator=(const SshClientHome &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    // nss_wrapper is not installed here.
    bool isUnavailable() const { return m_unavailable; }
    QString errorString() const { return m_error; }

    QString path() const;           // the home folder
    QString configPath() const;     // ~/.ssh/config
    QString knownHostsPath() const; // ~/.ssh/known_hosts

    // Appends a Host block to the config.
    bool addHost(const SshHostEntry &entry);
    // A Host block for the server, logging in with its client key, and its
    // key line in known_hosts.
    bool addServer(const QString &alias, const SshEndpoint &server, const QString &proxyJump = {});
    // Appends one line to ~/.ssh/known_hosts.
    bool addKnownHost(const QString &line);

    // `base` with HOME and the passwd of this home, and without the user's
    // agent (SSH_AUTH_SOCK).
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

private:
    bool append(const QString &path, const QString &text);

    QTemporaryDir m_dir;
    QString m_error;
    bool m_unavailable = false;
};

struct SshClientResult {
    bool ok = false;  // ended by itself with status 0
    int exitCode = -1;
    QString output;   // standard output and error
};

// Runs one of OpenSSH's clients (ssh, sftp, scp) with `input` on its
// standard input, killed after `timeoutMs`.
SshClientResult RunSshClient(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment, const QByteArray &input = {},
                             int timeoutMs = 60000);

} // namespace relayon::test

// Requires nss_wrapper like RELAYON_REQUIRE_SSH_SERVER requires sshd.
#define RELAYON_REQUIRE_SSH_CLIENT_HOME(home)                                                               \
    do {                                                                                                    \
        if (!(home).isValid()) {                                                                            \
            if ((home).isUnavailable() && !::relayon::test::FtpTestServer::mustStart())                     \
                GTEST_SKIP() << (home).errorString().toStdString();                                         \
            FAIL() << (home).errorString().toStdString();                                                   \
        }                                                                                                   \
    } while (false)
