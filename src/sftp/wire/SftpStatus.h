#pragma once

#include <QString>

namespace relayon::sftp {

// How an SFTP request failed. The layer above builds its retry policy on
// these: a broken connection or a time-out is worth a new session, a
// refusal by the server is not.
enum class TSftpErrorKind {
    None,
    Broken,      // the pipes to ssh closed or failed: ssh or the server ended
    Refused,     // the server answered with an SSH_FX code other than OK
    Unsupported, // the server does not offer the request (or answered OP_UNSUPPORTED)
    Cancelled,   // the abort check said so
    Timeout,     // no answer within the request's time limit
    Protocol,    // the server sent what the protocol does not allow, or more than we accept
    Local,       // our side: a path refused before anything was sent (a NUL in it), a source that cannot be read
};

struct TSftpStatus {
    TSftpErrorKind kind = TSftpErrorKind::None;
    // The server's SSH_FX code for Refused and Unsupported answers, else 0.
    quint32 fxCode = 0;
    // The server's own text as it came (control characters and all: the
    // caller replaces them before showing it), or ours.
    QString message;

    bool ok() const { return kind == TSftpErrorKind::None; }
    // A new session may well succeed where this one failed.
    bool retryable() const { return kind == TSftpErrorKind::Broken || kind == TSftpErrorKind::Timeout; }

    static TSftpStatus success() { return {}; }
    static TSftpStatus fail(TSftpErrorKind kind, const QString &message, quint32 fxCode = 0)
    {
        return {kind, fxCode, message};
    }
};

} // namespace relayon::sftp
