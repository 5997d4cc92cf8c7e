// ftp/wire/: the FTP protocol: sockets, TLS, the control and data
// connections, listings and proxy logins, with its own small types for the
// login and the proxy. May use platform/ and base/ only.

#pragma once

#include "ftp/wire/ControlConnection.h"
#include "ftp/wire/ProxyLogin.h"

#include <QDateTime>
#include <QIODevice>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace relayon::ftp {

class TTlsContext;

enum class TTlsMode {
    None,     // plain FTP
    Explicit, // AUTH TLS when the server offers it, else plain
    Require,  // AUTH TLS or no connection at all
    Implicit, // TLS from the first byte
};

struct TFtpClientSettings {
    TLoginData login;
    TTlsMode tls = TTlsMode::None;
    bool protectData = true; // PROT P when TLS is up
    bool passive = true;
    bool extendedDataPort = false; // EPSV/EPRT (always used over IPv6)
    bool useHost = false;          // HOST before the login
    bool useMlsd = true;           // machine-readable listings when offered
    bool ipv6 = false;
    int connectTimeoutMs = 20000;
    int readTimeoutMs = 60000;
    int transferTimeoutMs = 60000;
    bool keepAlive = false; // NOOP on the control connection during transfers
    int keepAliveIdleMs = 30000;
    int keepAliveIntervalMs = 10000;
    // UTF-8 from the first command, whatever FEAT says; otherwise UTF-8
    // when FEAT lists it and this character set (an iconv name, the
    // system's when empty) when not.
    bool utf8 = false;
    QByteArray codeSet;
};

// How this connection sets modification times, as far as it has found out.
enum class TTimeCommand {
    Unknown, // not tried yet
    Mfmt,    // announced, or it worked
    MdtmSet, // "MDTM time name" worked
    None,    // the server has neither
};

// The FTP protocol client that TExtFtp builds on: one control connection,
// data connections as each command needs them, TLS on both. Every call is
// blocking and bounded by the time limits of the settings; failures come
// back as TFtpStatus, never as exceptions.
class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient &) = delete;
    TFtpClient &operator=(const TFtpClient &) = delete;

    TFtpClientSettings &settings() { return m_settings; }
    const TFtpClientSettings &settings() const { return m_settings; }
    // Not owned; needed for every TLS mode but None.
    void setTlsContext(const TTlsContext *context) { m_tls = context; }
    // Asked while connecting and transferring; true ends the wait early.
    void setAbortCheck(std::function<bool()> check) { m_abort = std::move(check); }
    // Asked for a secret the login data lacks once the server asks for it.
    void setSecretPrompt(TSecretPrompt prompt) { m_secretPrompt = std::move(prompt); }
    // Which secret ended the last connect's login, if one did.
    const TLoginRefusal &loginRefusal() const { return m_loginRefusal; }

    // The traffic and the client's own remarks, for the communication log.
    std::function<void(const QString &)> onSent;
    std::function<void(const QString &)> onReceived;
    std::function<void(const QString &)> onStatus;
    // Bytes moved so far in the running transfer.
    std::function<void(qint64)> onWork;

    TFtpStatus connect();
    // QUIT when the connection is there, then close; never fails.
    void disconnect();
    bool isConnected() const;
    bool tlsActive() const;
    bool dataProtected() const { return m_dataProtected; }
    // Whether the last protected data connection of this connection resumed
    // its TLS session; none before the first.
    std::optional<bool> dataSessionResumed() const { return m_dataSessionResumed; }
    QString greeting() const { return m_greeting; }
    const QStringList &features() const { return m_features; }
    bool hasFeature(const QString &name) const;
    bool featureListReceived() const { return m_featReceived; }
    bool usesMlsd() const;

    void setUtf8(bool utf8) { m_control.setUtf8(utf8); }
    bool utf8() const { return m_control.utf8(); }
    const TFtpReply &lastReply() const { return m_control.lastReply(); }

    // A command and its reply; an error reply is a Reply failure.
    TFtpStatus command(const QString &line, TFtpReply &reply);
    TFtpStatus command(const QString &line);

    TFtpStatus changeDir(const QString &path);
    TFtpStatus changeDirUp();
    TFtpStatus currentDir(QString &path);
    TFtpStatus makeDir(const QString &name);
    TFtpStatus removeDir(const QString &name);
    TFtpStatus deleteFile(const QString &name);
    TFtpStatus rename(const QString &from, const QString &to);
    TFtpStatus size(const QString &name, qint64 &bytes);
    // SIZE is announced or answered; not when FEAT left it out or the
    // server refused it.
    bool offersSize() const { return m_sizeOffered; }
    // Sets the modification time in UTC: MFMT, which some servers take
    // without announcing it, else the MDTM form for setting times. What
    // works is kept for the connection; a server that has neither fails
    // every later call at once, with timeCommand() None.
    TFtpStatus setModTime(const QString &name, const QDateTime &utc);
    TTimeCommand timeCommand() const { return m_timeCommand; }

    // The listing of the current folder, MLSD or LIST, as text lines.
    TFtpStatus listing(QStringList &lines, bool &machineReadable);

    // Upload from the device's current position to its end.
    TFtpStatus put(QIODevice &source, const QString &remoteName, bool append);
    // Goes on with an upload of which the server holds the first `offset`
    // bytes, from the device's current position: REST and STOR, or APPE
    // where REST is refused. Progress counts from `offset`.
    TFtpStatus resume(QIODevice &source, const QString &remoteName, qint64 offset);
    // The last transfer command was accepted (a preliminary reply): for an
    // upload, the server has opened the file it names for this one.
    bool transferStarted() const { return m_transferStarted; }
    // Download into the device.
    TFtpStatus get(const QString &remoteName, QIODevice &target);

private:
    class DataChannel;
    // Where an upload starts in the remote file, and whether the server
    // is told by REST.
    struct TRestart {
        qint64 offset = 0;
        bool sendRest = false;
        bool restRefused = false;
    };

    TFtpStatus openControl();
    TFtpStatus startTls();
    TFtpStatus secureControl(TSocket &&socket);
    TFtpStatus readGreeting(TFtpReply &reply);
    TFtpStatus afterLogin();
    // Moves the bytes of one transfer between the data connection and this
    // machine, in either direction.
    struct TPump {
        // One block across; `got` 0 at the end.
        std::function<TFtpStatus(TByteStream &stream, QByteArray &buffer, qint64 &got, int timeoutMs)> block;
        // Back to where the transfer began, for a second try; false when it
        // cannot be.
        std::function<bool()> rewind;
        bool listing = false; // done within a few time-outs as a whole
    };
    static TPump uploadPump(QIODevice &source);
    static TPump downloadPump(QIODevice &target);
    static TPump listingPump(QByteArray &collect);
    TFtpStatus transfer(const QString &command, const TPump &pump, TRestart *restart = nullptr);
    TFtpStatus transferOnce(const QString &command, const TPump &pump, TRestart *restart);
    TFtpStatus pumpData(TByteStream &stream, const TPump &pump, qint64 moved, int &pendingNoops);
    TFtpStatus dataFailure(const TFtpStatus &s);
    // The server refused the transfer after a data connection that did not
    // resume a TLS session, and handed out sessions that were not tried.
    bool refusedUnresumedData(const TFtpStatus &status) const;
    void abandonTransfer();
    TFtpStatus outOfStep(const TFtpStatus &s);
    TFtpStatus readTransferReply(TFtpReply &reply);
    TFtpStatus finalReply(TFtpReply &reply, int pendingNoops);
    TFtpStatus replyError(const TFtpReply &reply) const;
    bool fileIsThere(const QString &name);
    void status(const QString &text) const;
    int readTimeout() const;
    int transferTimeout() const;

    TFtpClientSettings m_settings;
    TControlConnection m_control;
    const TTlsContext *m_tls = nullptr;
    std::function<bool()> m_abort;
    TSecretPrompt m_secretPrompt;
    TLoginRefusal m_loginRefusal;
    QString m_greeting;
    QStringList m_features;
    bool m_featReceived = false;
    bool m_dataProtected = false;
    std::optional<bool> m_dataSessionResumed;
    bool m_dataHandshakeFull = false; // the running transfer's data connection resumed no session
    // Found out on this connection, forgotten with it.
    bool m_extendedPassive = false; // PASV was refused, EPSV worked
    bool m_extendedActive = false;  // PORT was refused, EPRT worked
    bool m_sizeOffered = false;
    bool m_transferStarted = false;
    TTimeCommand m_timeCommand = TTimeCommand::Unknown;
};

} // namespace relayon::ftp
