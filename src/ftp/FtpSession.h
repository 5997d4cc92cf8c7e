#pragma once

#include "ftp/FtpCommLog.h"
#include "ftp/wire/FtpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace relayon {

namespace ftp {
class TTlsContext;
struct TPeerCertificate;
} // namespace ftp

// Every operation of the program's FTP client says how it went in one way:
// a kind (none on success) and a text for the user.
using TFtpStatus = ftp::TFtpStatus;
using TFtpErrorKind = ftp::TFtpErrorKind;

enum class TFtpEncoding { feASCII, fe8Bit, feUtf8 };

struct TCertificateInfo {
    qint32 Version = 0;
    qint32 SerialNumber = 0;
    QString Server;
    QString Issuer;
    QString Fingerprint;
    QDateTime ValidUntil;
};

using TGetPassword = std::function<void(QByteArray &password)>;
using TConfirmPeerCert = std::function<bool(const TCertificateInfo &info)>;

// How connections are made, beyond the protocol client's own settings.
struct TFtpConnectOptions {
    bool UseOpts = false;      // tells the server the character set by OPTS
    bool ForceUtf8 = false;    // names in UTF-8 whether announced or not
    bool UseExts = false;      // extended data connections (EPSV, EPRT)
    bool UseKeepAlive = false; // keep-alive on the control connection while a transfer runs
    qint32 VerifyPeerMode = 0; // 0 none, 1 ask OnConfirmCert, 2 compare with PeerFingerprint
    QString PeerFingerprint;
    TGetPassword OnSSLPassword;
    TConfirmPeerCert OnConfirmCert;
};

// The connection of the program's FTP client: the protocol client with its
// TLS context, logging in with repeats and the certificate check, the
// character set of names, and the waits that keep the user interface alive
// or end a connect on Cancel.
class TFtpSession {
public:
    explicit TFtpSession(TFtpCommLog &log);
    ~TFtpSession();
    TFtpSession(const TFtpSession &) = delete;
    TFtpSession &operator=(const TFtpSession &) = delete;

    // Root certificates, and a client certificate with its key; an empty
    // name is not used. Without a root file the system's trusted
    // certificates check the server.
    void setCertificates(const QString &root, const QString &cert, const QString &key, const QByteArray &pwd);
    ftp::TFtpClient &client() { return m_client; }
    const ftp::TFtpClient &client() const { return m_client; }
    TFtpConnectOptions &options() { return m_options; }
    bool canUseTls() const { return m_canUseTls; }
    void setSecureTransfer(int mode);

    // One connect and login.
    TFtpStatus connect();
    // Connects up to `repeats` times, checks the server's certificate when
    // `verify` is set, and announces UTF-8 where the server has it. The
    // first failure is the one reported.
    TFtpStatus logIn(int repeats, bool verify);
    void disconnect() { m_client.disconnect(); }
    bool connected() const { return m_client.isConnected(); }
    QString notEncryptedReason() const { return m_notEncryptedReason; }

    void forceEncoding(TFtpEncoding value, bool useOpts);

    void cancelConnect() { m_cancelConnect = true; }
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    void setInterfaceWait(std::function<bool()> wait);
    bool serveInterface() const;
    // Logs why the connection is made again and waits the pause that gives
    // a server time to let the old one go.
    void noteReconnect(const TFtpStatus &why) const;
    // A remark of the client's own in the communication log.
    void note(const QString &text) const { m_log.status(text); }
    void pause() const;

    // A failure whose text fits one log line; an empty text becomes the
    // server's last reply.
    TFtpStatus failure(TFtpErrorKind kind, const QString &text, int code = 0) const;
    TFtpStatus failure(const TFtpStatus &status) const;
    QString lastReplyText() const;
    QString serverName() const;
    QString fingerprint() const { return m_fingerprint; }

    // Bytes moved by the running transfer (on the thread that runs it).
    std::function<void(qint64)> OnWork;

    // Operations that reconnect give up after this many reconnects, so a
    // server that fails the same command for ever cannot hang a run.
    static constexpr int kMaxReconnects = 3;

    // Cancel of the transfer that runs on a worker thread: its waits end
    // (the client then tells the server with ABOR). Cleared before the
    // next worker's transfer is started (TFtpTransfers::clearAbort).
    void setTransferAborted(bool aborted) { m_transferAborted = aborted; }

private:
    bool ensureTlsContext();
    void noteCertificate(const ftp::TPeerCertificate &cert);
    bool certificateAccepted();
    bool waitAborted() const;
    bool onInterfaceThread() const;
    bool cancelled() const { return m_cancelConnect || (m_cancelCheck && m_cancelCheck()); }

    TFtpCommLog &m_log;
    ftp::TFtpClient m_client;
    TFtpConnectOptions m_options;
    std::unique_ptr<ftp::TTlsContext> m_tlsContext;
    bool m_canUseTls = false;
    QString m_root, m_cert, m_key;
    QByteArray m_certPwd;
    QString m_tlsUnusable; // why the TLS library cannot be used
    QString m_tlsError;
    QString m_notEncryptedReason;
    QString m_fingerprint;
    TCertificateInfo m_certInfo;
    bool m_utf8Feature = false;
    std::atomic<bool> m_cancelConnect{false};
    std::atomic<bool> m_connecting{false};
    std::atomic<bool> m_transferAborted{false};
    std::function<bool()> m_cancelCheck;
    std::function<bool()> m_interfaceWait;
    QThread *m_interfaceThread = nullptr;
};

} // namespace relayon
