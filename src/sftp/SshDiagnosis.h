#pragma once

#include <QString>
#include <QStringList>

namespace relayon::sftp {

// Why ssh did not give us an SFTP channel, read from what it wrote to its
// standard error.
enum class TSshFailure {
    None,
    HostKeyUnknown,   // no key is known for the host (strict checking)
    HostKeyChanged,   // a different key is known for the host
    HostKeyRevoked,
    HostKeyNotPinned, // the server offered no key with the task's fingerprint
    AuthFailed,       // "Permission denied", or a prompt was declined
    ConnectionRefused,
    TimedOut,
    NameNotResolved,
    SubsystemFailed, // the server has no SFTP subsystem
    Cancelled,
    SetupFailed,     // ssh could not be started, a private file not made
    Other,
};

struct TSshDiagnosis {
    TSshFailure failure = TSshFailure::None;
    // For a host key failure: the key the server offered, when known.
    QString keyType;        // "ED25519", "RSA", ...
    QString fingerprint;    // "SHA256:..."
    QString knownHostsLine; // the server's key as a known_hosts line
    QStringList lastLines;  // the last lines ssh wrote, for the log
    QString detail;         // the setup error of SetupFailed

    bool ok() const { return failure == TSshFailure::None; }
    bool hostKeyFailure() const;
    // Worth another attempt later (the network, not a person, was in the way).
    bool retryable() const;
    // One or two sentences for the user, with the key and the "HostKey=" line
    // to put into the task when the key is the matter.
    QString text(const QString &server) const;
};

// Sorts ssh's standard error, the most telling line first: a host key
// verdict before "Permission denied" before a network error.
TSshDiagnosis DiagnoseSshOutput(const QStringList &lines);

} // namespace relayon::sftp
