#pragma once

#include <QList>
#include <QString>

namespace relayon::sftp {

// One line of a known_hosts file: "HOSTS TYPE BASE64".
struct THostKey {
    QString hosts;  // as ssh wrote them, e.g. "[127.0.0.1]:2222"
    QString type;   // ssh's algorithm name, e.g. "ssh-ed25519"
    QString base64; // the public key blob

    // "SHA256:<base64 without padding>", as ssh and ssh-keygen show it.
    QString fingerprint() const;
    // The key type as ssh names it in its messages: "ED25519", "RSA", ...
    QString typeName() const;
    QString line() const { return hosts + u' ' + type + u' ' + base64; }
};

// The fingerprint of a public key blob as OpenSSH prints it.
QString SshFingerprint(const QByteArray &blob);

// The keys of a known_hosts file; comments, markers (@revoked,
// @cert-authority) and damaged lines are left out.
QList<THostKey> ReadKnownHosts(const QString &path);

// Writes `keys` as the whole file, readable by its owner only. Returns the
// error text, empty on success.
QString WriteKnownHosts(const QString &path, const QList<THostKey> &keys);

// Two fingerprints name the same key ("SHA256:" compared without regard to
// case, the base64 exactly; a trailing "=" padding ignored).
bool SameFingerprint(const QString &a, const QString &b);

} // namespace relayon::sftp
