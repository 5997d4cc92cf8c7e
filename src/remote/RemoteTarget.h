// remote/: the seam between the run and an upload protocol: the interface
// every remote target implements, with its status and listing types. May
// use platform/ and base/ only.

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace relayon {

class TCommLog;
struct TServerAbilities;

enum class TRemoteStatusKind {
    Ok,
    Failed,      // the server refused or the connection broke
    Unsupported, // the server cannot do this at all (e.g. set file times)
};

// The outcome of one operation on a remote target. `text` is the reason as
// the user reads it; `logText` is what the run log shows when it says more
// (the reply with its heading). `code` is an error code of base/ErrorCodes
// where the operation has one (uploads).
struct TRemoteStatus {
    TRemoteStatusKind kind = TRemoteStatusKind::Ok;
    QString text;
    QString logText;
    int code = 0;

    bool ok() const { return kind == TRemoteStatusKind::Ok; }
    QString forLog() const { return logText.isEmpty() ? text : logText; }

    static TRemoteStatus success() { return {}; }
    static TRemoteStatus failure(const QString &text, const QString &logText = {}, int code = 0)
    {
        return {TRemoteStatusKind::Failed, text, logText, code};
    }
    static TRemoteStatus unsupported(const QString &text = {}) { return {TRemoteStatusKind::Unsupported, text, {}, 0}; }
};

// One file of a remote folder.
struct TRemoteEntry {
    QString name;
    qint64 size = 0;
    QDateTime modified; // UTC; invalid when the server did not say
};

// How a target names itself to the user, in its protocol's words.
struct TRemoteTargetInfo {
    QString host;             // "Connected to: <host>"
    QString address;          // "host:port": one server, whatever the folder
    QString url;              // the display form with the folder
    QString connectingAction; // the action shown while connecting
    QString connectFailed;    // the heading of a failed connection
    QString protocol{};       // as a simulation names it: "FTP", "FTPS", "SFTP"
};

// Passwords and passphrases a person typed and the server took, by login
// (or key file): the targets of one run share them, so that nobody is asked
// twice for the same login.
using TTypedSecrets = std::map<QString, QByteArray>;

// The files of a TLS client: root certificates to trust, and a client
// certificate with its key; empty names use none (the system's roots).
struct TTlsClientFiles {
    QString rootCertFile;
    QString certFile;
    QString keyFile;
    QByteArray keyPassword;
};

// What a target may ask of the front end while it works, and what the
// front end gives every target of a run.
struct TRemoteTargetHooks {
    // Lets the interface handle pending events; true once the user cancelled.
    std::function<bool()> interfaceWait;
    // True once the user cancelled.
    std::function<bool()> cancelled;
    // A password or passphrase typed by the user, or none when declined.
    std::function<std::optional<QByteArray>(const QString &title, const QString &prompt)> askPassword;
    // False when nobody can be asked (no terminal, no window): a missing
    // secret then fails the target before the server is contacted.
    // Unset: asking is possible when askPassword is set.
    std::function<bool()> canAskPassword;
    // True when the user trusts the host key and wants it remembered.
    std::function<bool(const QString &server, const QString &keyType, const QString &fingerprint)> trustHostKey{};

    // The run's communication log, which a target switches on or off as
    // its server's settings say; none: nothing is logged.
    TCommLog *commLog = nullptr;
    // Shared by the targets of one run; none: each target keeps its own.
    TTypedSecrets *typed = nullptr;
    // For protocols over TLS.
    TTlsClientFiles certificates{};
};

// Digests a server may compute of a file it holds, strongest first.
enum class TDigestKind { Sha256, Sha1, Md5, Crc32 };

// Bytes done of the file's total; a new total may be announced with done 0.
using TRemoteProgress = std::function<void(qint64 done, qint64 total)>;

// A server that receives a release: what a publishing step needs of any
// protocol. The operations block; waits keep the user interface alive and
// end early on Cancel in the way the implementation was set up to.
class TRemoteTarget {
public:
    virtual ~TRemoteTarget() = default;

    virtual TRemoteTargetInfo info() const = 0;
    // Gathers what logging in needs; fails at once when a secret is missing
    // that nobody can be asked for. A person is asked only once the server
    // asks, during connect().
    virtual TRemoteStatus prepare() = 0;
    // Connects and logs in.
    virtual TRemoteStatus connect() = 0;
    // Why the connection that was made is not encrypted; empty when it is.
    virtual QString notEncryptedReason() const = 0;
    virtual TRemoteStatus changeDir(const QString &folder) = 0;
    // Enters the folder, making every level of it that is missing.
    virtual TRemoteStatus makeDir(const QString &folder) = 0;
    // The files of the current folder.
    virtual TRemoteStatus list(QList<TRemoteEntry> &entries) = 0;
    virtual TRemoteStatus remove(const QString &name) = 0;
    // Sends a local file into the current folder under `name`; a Cancel
    // lets the transfer that runs end as the protocol allows.
    virtual TRemoteStatus upload(const QString &source, const QString &name, const TRemoteProgress &progress) = 0;
    virtual TRemoteStatus rename(const QString &from, const QString &to) = 0;
    // Unsupported when the server cannot set times.
    virtual TRemoteStatus setTime(const QString &name, const QDateTime &modified) = 0;
    virtual TRemoteStatus size(const QString &name, qint64 &bytes) = 0;
    // The digests the server can compute, strongest first; empty when none.
    virtual QList<TDigestKind> digestKinds() = 0;
    // The server's digest of a file in the current folder, lower-case hex.
    virtual TRemoteStatus digest(const QString &name, TDigestKind kind, QString &hex) = 0;
    virtual void disconnect() = 0;

    // Fills in what the connection that was just made shows of the server
    // (FTP's features); most protocols show nothing beyond the probe.
    virtual void readAbilities(TServerAbilities &abilities) { (void)abilities; }
    // Enters the folder the login starts in, for a target that keeps the
    // folder it entered across connections.
    virtual void enterLoginFolder() {}
    // The host key the user chose to trust during the last connect; empty
    // when none was newly trusted or the protocol has none.
    virtual QString newlyTrustedKey() const { return {}; }
};

} // namespace relayon
