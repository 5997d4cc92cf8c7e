#pragma once

#include <QString>

namespace relayon::ftp {

// How an FTP operation failed. The client's retry policy is built on these
// classes: a broken or closed connection is worth a reconnect, a refusal by
// the server is not.
enum class TFtpErrorKind {
    None,
    Socket,  // the network failed (refused, reset, unreachable)
    Closed,  // the server closed the connection
    Timeout, // no answer in time
    Reply,   // the server answered with an error code
    Tls,     // the TLS layer refused (certificate, handshake, key password)
    Aborted, // the user cancelled
    Charset, // a name has a character the server's character set lacks
    Other,   // anything else (a local file, a bad argument)
};

struct TFtpStatus {
    TFtpErrorKind kind = TFtpErrorKind::None;
    QString message;
    // The number the layer above files this failure under (its error codes
    // for transfers); the protocol itself leaves it 0.
    int code = 0;
    // A server certificate the checks refused: its SHA-256 fingerprint,
    // colon-separated upper-case hex, for the one who decides to trust it.
    QString refusedCertificate;

    bool ok() const { return kind == TFtpErrorKind::None; }
    bool brokenConnection() const { return kind == TFtpErrorKind::Socket || kind == TFtpErrorKind::Closed; }

    static TFtpStatus success() { return {}; }
    static TFtpStatus fail(TFtpErrorKind kind, const QString &message, int code = 0)
    {
        return {kind, message, code, {}};
    }
};

} // namespace relayon::ftp
