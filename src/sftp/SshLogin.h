#pragma once

#include "sftp/SshSession.h"
#include "tasks/FtpSettings.h"

#include <QByteArray>
#include <QString>

namespace relayon::sftp {

// How the server's host key compares with what the user trusts.
enum class THostKeyVerdict {
    Trusted,  // pinned, or in known_hosts
    Unknown,  // nothing vouches for it
    Changed,  // differs from the pinned key or from the one known_hosts names
};

// Compares the session's host key with `pinned` ("SHA256:...", may be empty)
// and with the entries of the OpenSSH known_hosts file `knownHosts`
// (hashed names too; "[host]:port" for other ports than 22). A key that
// differs from either is changed, even when the other vouches for it.
THostKeyVerdict CheckHostKey(const TSshSession &session, const QString &host, int port, const QString &pinned,
                             const QString &knownHosts);

// The user's ~/.ssh/known_hosts.
QString UserKnownHostsFile();

struct TSshCredentials {
    TSshAuth method = TSshAuth::Password;
    QString user;
    QByteArray password;   // TSshAuth::Password
    QString keyFile;       // TSshAuth::KeyFile; "~/" stands for the home folder
    QByteArray passphrase; // of the key file, when it has one
};

// Logs in by the one method the credentials name. A password goes by the
// "password" method or, where the server takes only that, by
// "keyboard-interactive".
TSshError LogIn(TSshSession &session, const TSshCredentials &credentials);

// The key file's path with "~/" expanded.
QString KeyFilePath(const QString &keyFile);
// True when the private key file is enciphered (an OpenSSH key with a
// cipher, or a PEM key marked ENCRYPTED); false for a file that cannot be
// read, which the log-in then reports.
bool KeyNeedsPassphrase(const QString &keyFile);

} // namespace relayon::sftp
