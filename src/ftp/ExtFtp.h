// ftp/: the program's FTP client over the protocol (TExtFtp and the parts
// behind it), its communication log, the upload thread and the FTP remote
// target. May use platform/, base/, crypt/, tasks/, remote/ and ftp/wire/.

#pragma once

#include "ftp/FtpCommLog.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpSession.h"
#include "ftp/FtpTransfers.h"
#include "ftp/RemoteNames.h"
#include "remote/RemoteTarget.h"
#include "tasks/FtpSettings.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace relayon {

struct TServerAbilities;

// The program's FTP client: one object in front of the connection
// (TFtpSession), the remote names (TRemoteNames), the listing of the
// current folder (TFtpListingCache) and the transfers (TFtpTransfers). It
// adds the folder it works in and the policy for transient failures: log,
// wait 200 ms, reconnect, return to the folder, try again.
//
// Every operation that can fail returns a TFtpStatus whose text is the
// reason for the user. Queries that find nothing say so in their value
// (no size, an invalid time, false for "exists").
class TExtFtp {
public:
    // A client that may use TLS with the system's trusted certificates.
    TExtFtp();
    // `path` is put in front of the three file names. Root certificates,
    // and a client certificate with its key, are used when configured.
    TExtFtp(const QString &path, const QString &root, const QString &cert, const QString &key, const QByteArray &pwd);
    ~TExtFtp();
    TExtFtp(const TExtFtp &) = delete;
    TExtFtp &operator=(const TExtFtp &) = delete;

    // --- configuration ---------------------------------------------------
    // The server's settings, as a run applies them (see the definition).
    void ApplyServerSettings(const TFtpParams &par);
    void setPassword(const QByteArray &password) { m_session.client().settings().login.password = password; }
    void setProxy(const TFtpProxyParams &proxy);
    bool CanUseTls() const { return m_session.canUseTls(); }
    // A password or proxy password that is not set is asked of `prompt`
    // when the server or the proxy asks for it.
    void setSecretPrompt(ftp::TSecretPrompt prompt) { m_session.client().setSecretPrompt(std::move(prompt)); }
    // The secret that ended the last login, when the server refused one
    // or the prompt declined it.
    const ftp::TLoginRefusal &LoginRefusal() const { return m_session.client().loginRefusal(); }

    // --- connection --------------------------------------------------------
    // One connect and login, as the FTP step makes it.
    TFtpStatus Connect() { return m_session.connect(); }
    // Connects up to `nRepeat` times and reads the folder the login starts
    // in, as a reconnect does.
    TFtpStatus DoConnect(int nRepeat, bool verify);
    bool Connected() const { return m_session.connected(); }
    // Why the connection that "If available" made is not encrypted; empty
    // when it is, or when TLS was not asked for.
    QString NotEncryptedReason() const { return m_session.notEncryptedReason(); }
    void Disconnect() { m_session.disconnect(); }
    // Makes Flush and Fill stop retrying after the attempt that runs.
    void AbortTransfer() { m_transfers.abort(); }
    // A new worker's transfer: an earlier one's abort is over.
    void ClearTransferAbort() { m_transfers.clearAbort(); }
    // Ends a connect that is still being made (the Cancel button).
    void CancelConnect() { m_session.cancelConnect(); }
    // Asked while a connection is being made; true gives up on it. A
    // transfer that runs is never cut short by it.
    void setCancelCheck(std::function<bool()> check) { m_session.setCancelCheck(std::move(check)); }
    // Called about every 100 ms while the thread that sets it (the user
    // interface's) waits on the network: it lets the interface handle what
    // is pending and says whether the user cancelled, which ends the wait.
    // Waits of other threads (an upload) never call it. Empty removes it.
    void setInterfaceWait(std::function<bool()> wait) { m_session.setInterfaceWait(std::move(wait)); }
    // Runs the interface wait once when the calling thread set it; false
    // when there is none to run here.
    bool serveInterface() const { return m_session.serveInterface(); }

    // --- communication log --------------------------------------------------
    bool setLogname(const QString &name, QString *error = nullptr) { return m_log.setFileName(name, error); }
    void setWriteLogFile(bool on) { m_log.setActive(on); }
    TFtpCommLog &commLog() { return m_log; }

    // --- the current folder -------------------------------------------------
    // The files of the last listing, by their display names.
    const TFileList &FileList() const { return m_listing.files(); }
    // The next listing asks the server again.
    void InvalidateListing() { m_listing.invalidate(); }
    TFtpStatus GetFileList();
    // The size of a file in the current folder as the server has it now: by
    // SIZE where the server has it, else from a new listing; none when the
    // server cannot tell.
    std::optional<qint64> StoredSize(const QString &name);
    TFtpStatus ChangeToDir(const QString &name);
    // Enters the folder, making the parts of it that are missing.
    TFtpStatus ForceDir(const QString &name);

    // --- files, times, transfers ------------------------------------------
    TFtpStatus DeleteFile(const QString &name, bool initListing);
    TFtpStatus RenameFile(const QString &oldName, const QString &newName, bool initListing);
    TFtpStatus SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt);
    // False once this connection found that the server cannot set times.
    bool CanSetTimes() const { return m_session.client().timeCommand() != ftp::TTimeCommand::None; }
    // A failed transfer carries its error code of base/ErrorCodes.
    TFtpStatus Flush(QIODevice &source, const QString &destFile, bool append);
    TFtpStatus Fill(const QString &sourceFile, QIODevice &dest);
    // The digests the server computes of a file (HASH, else XSHA256, XSHA1,
    // XMD5, XCRC), strongest first; asked of the server once per connection.
    QList<TDigestKind> OfferedDigests();
    // Fills in what this connection's server offers, from its feature list;
    // a listing of the current folder shows whether protected data
    // connections resume the TLS session.
    void ReadAbilities(TServerAbilities &abilities);
    // The server's digest of a file in the current folder, lower-case hex.
    TFtpStatus RemoteDigest(const QString &name, TDigestKind kind, QString &hex);
    // Bytes moved by the running transfer (on the thread that runs it).
    void setOnWork(std::function<void(qint64)> onWork) { m_session.OnWork = std::move(onWork); }

    static constexpr int kMaxReconnects = TFtpSession::kMaxReconnects;

private:
    TFtpStatus ReConnect(const QString &dir, bool check, bool updateList);
    TFtpStatus reconnectAfter(const TFtpStatus &status, bool updateList);
    TFtpStatus CheckListing();
    TFtpStatus readListing(std::vector<TListItem> &items);
    bool FtpFileExists(const QString &name);
    TFtpStatus FtpChangeDir(const QString &name);
    // Enters the folder, making it when it is missing.
    TFtpStatus ChangeToNewDir(const QString &name);
    TFtpStatus ReadCurrentDir(QString &dir);
    QString GetCurrentDir();
    // The digest commands as the server names them ("HASH SHA-256", "XMD5").
    QStringList OfferedDigestCommands() const;
    QString ModifyName(const QString &name) const { return m_names.toServer(name); }
    QString RetrieveName(const QString &name) const { return m_names.fromServer(name); }
    QString MakeQuotedPath(const QString &s) const { return m_names.quoted(s); }
    TFtpStatus failure(TFtpErrorKind kind, const QString &text) const { return m_session.failure(kind, text); }
    TFtpStatus failure(const TFtpStatus &status) const { return m_session.failure(status); }

    TFtpCommLog m_log; // before the session, which writes to it
    TFtpSession m_session;
    TRemoteNames m_names;
    TFtpListingCache m_listing;
    TFtpTransfers m_transfers;
    qint32 m_timeOffset = 0; // minutes
    QString m_dir;
    QString m_currentDir;
    QString m_changeDirResponse;
};

} // namespace relayon
