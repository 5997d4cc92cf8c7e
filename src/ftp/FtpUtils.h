#pragma once

#include "ftp/FtpCommLog.h"
#include "ftp/RemoteNames.h"
#include "ftp/wire/FtpClient.h"
#include "tasks/FtpSettings.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace relayon {

namespace ftp {
class TTlsContext;
struct TPeerCertificate;
}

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

// One entry of a listing, copied out of it so it stays valid after the
// next listing.
struct TListItem {
    QString serverName; // as listed
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified;    // local time
    QDateTime modifiedGmt; // UTC; invalid when the listing had no time
};

// Files of a listing: display names with their items, in listing order.
class TFileList {
public:
    struct Entry {
        QString name; // display name
        TListItem item;
    };
    void clear() { m_entries.clear(); }
    void add(const QString &name, const TListItem &item) { m_entries.push_back({name, item}); }
    const std::vector<Entry> &entries() const { return m_entries; }
    qsizetype count() const { return qsizetype(m_entries.size()); }
    const TListItem *find(const QString &name) const; // case-sensitive

private:
    std::vector<Entry> m_entries;
};

struct TDirectoryInfo {
    QString FFileName;
    qint64 FSize = 0;
    QDateTime FModifiedDate;
    QDateTime FModifiedDateGMT;
};

class TDirectoryList {
public:
    struct Entry {
        QString name; // display name
        TDirectoryInfo info;
    };
    void clear() { m_entries.clear(); }
    void add(const QString &name, const TDirectoryInfo &info) { m_entries.push_back({name, info}); }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool contains(const QString &name) const;

private:
    std::vector<Entry> m_entries;
};

// The program's FTP client: connection with TLS and retries, the policy for
// transient failures (log, wait 200 ms, reconnect, return to the directory,
// try again), remote names, listings, directories, files, time stamps and
// transfers, and the communication log.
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
    void SetParams(const TFtpParams &par);
    void setSecureTransfer(int mode);
    bool CanUseTls() const { return m_canUseTls; }
    ftp::TFtpClientSettings &settings() { return m_client.settings(); }
    void setHost(const QString &host) { settings().login.host = host; }
    void setPort(int port) { settings().login.port = quint16(port); }
    void setUsername(const QString &user) { settings().login.user = user; }
    void setPassword(const QByteArray &password) { settings().login.password = password; }
    void setProxy(const TFtpProxyParams &proxy);
    void setPassive(bool passive) { settings().passive = passive; }

    bool UseOpts = false;
    bool ForceUtf8 = false;
    bool UseExts = false;
    bool UseKeepAlive = false;
    qint32 VerifyPeerMode = 0;
    QString PeerFingerprint;
    qint32 TimeOffset = 0; // minutes
    QString TempDir;
    TGetPassword OnSSLPassword;
    TConfirmPeerCert OnConfirmCert;

    bool UseIPv6() const { return m_client.settings().ipv6; }
    void setUseIPv6(bool on) { m_client.settings().ipv6 = on; }
    TFtpEncoding Encoding() const;
    void setEncoding(TFtpEncoding value);
    void ForceEncoding(TFtpEncoding value, bool useOpts);

    // --- connection --------------------------------------------------------
    // One connect and login, as the FTP step makes it.
    bool Connect();
    bool DoConnect(int nRepeat, bool verify);
    bool ReConnect(const QString &dir, bool check, bool updateList);
    bool Connected() const { return m_client.isConnected(); }
    // Why the connection that "If available" made is not encrypted; empty
    // when it is, or when TLS was not asked for.
    QString NotEncryptedReason() const { return m_notEncryptedReason; }
    void Disconnect();
    // Makes Flush and Fill stop retrying after the attempt that runs.
    void AbortTransfer() { m_aborted = true; }
    // Ends a connect that is still being made (the Cancel button).
    void CancelConnect() { m_cancelConnect = true; }
    // Asked while a connection is being made; true gives up on it. A
    // transfer that runs is never cut short by it.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    // Called about every 100 ms while the thread that sets it (the user
    // interface's) waits on the network: it lets the interface handle what
    // is pending and says whether the user cancelled, which ends the wait.
    // Waits of other threads (an upload) never call it. Empty removes it.
    void setInterfaceWait(std::function<bool()> wait);
    // Runs the interface wait once when the calling thread set it; false
    // when there is none to run here.
    bool serveInterface() const;

    // --- errors and replies ----------------------------------------------
    // The first error since it was last read; reading clears it.
    QString lastError();
    void setLastError(const QString &text);
    QString LastResponseString() const;
    int LastResponseCode() const { return m_client.lastReply().code; }
    QString ServerName() const;
    QString CapabilitiesString() const { return m_client.features().join(u','); }
    QString Fingerprint() const { return m_fingerprint; }
    const TCertificateInfo &CertInfo() const { return m_certInfo; }
    QString RemoteDir() const { return m_dir; }
    QString CurrentDir() const { return m_currentDir; }
    QString ChangeDirResponse() const { return m_changeDirResponse; }
    int DCount() const { return m_dCount; }
    bool ValidDirectoryListing = false;

    // --- communication log --------------------------------------------------
    QString Logname() const { return m_log.fileName(); }
    bool setLogname(const QString &name, QString *error = nullptr) { return m_log.setFileName(name, error); }
    void setWriteLogFile(bool on) { m_log.setActive(on); }
    TFtpCommLog &commLog() { return m_log; }

    // --- names -------------------------------------------------------------
    TRemoteNames &names() { return m_names; }
    QString ModifyName(const QString &name) const { return m_names.toServer(name); }
    QString RetrieveName(const QString &name) const { return m_names.fromServer(name); }
    QString MakeQuotedPath(const QString &s) const { return m_names.quoted(s); }

    // --- listings and directories ----------------------------------------
    const TFileList &FileList() const { return m_fileList; }
    bool GetFileList(TFileList *list);
    bool GetFileList() { return GetFileList(&m_fileList); }
    bool GetDirList(TDirectoryList *list);
    bool FtpFileExists(const QString &name);
    bool FtpDirExists(const QString &name);
    qint64 GetSize(const TFileList &list, const QString &name) const;
    qint64 GetSize(const QString &name) const { return GetSize(m_fileList, name); }
    bool CheckSize(const QString &name, qint64 size) const { return GetSize(name) != size; }
    // The size of a file in the current folder as the server has it now: by
    // SIZE where the server has it, else from a new listing; none when the
    // server cannot tell.
    std::optional<qint64> StoredSize(const QString &name);
    ftp::TFtpStatus FtpChangeDir(const QString &name);
    bool ChangeToDir(const QString &name);
    bool ChangeOneDirUp();
    int ChangeToNewDir(const QString &name);
    bool ForceDir(const QString &name);
    bool ForceDirUp();
    bool SetRemoteDir(const QString &dir);
    bool DeleteDir(const QString &name);
    bool ReadCurrentDir(QString &dir);
    QString GetCurrentDir();

    // --- files, times, transfers ------------------------------------------
    bool DeleteEmptyDirs(const QString &name, bool delRoot, int &dCount, const std::function<bool()> &wasCanceled = {});
    bool DeleteTree(const QString &name, bool delRoot, int &fCount);
    int DirFiles(const QString &name);
    bool DeleteFile(const QString &name, bool initListing);
    int DeleteExistingFile(const QString &name);
    int DeleteSubDirFile(const QString &dir, const QString &name);
    int DeleteMatchingFiles(const QString &mask);
    // Decides for a clean-up which listed names to delete instead of a mask.
    int DeleteMatchingFiles(const std::function<bool(const QString &)> &matches);
    bool RenameFile(const QString &oldName, const QString &newName, bool initListing);
    QDateTime GetModTime(const QString &fileName, bool asGmt);
    QDateTime GetTimeStamp(const TFileList &list, const QString &name, bool asGmt);
    QDateTime GetTimeStamp(const QString &name, bool asGmt) { return GetTimeStamp(m_fileList, name, asGmt); }
    int CheckTimeStamp(const QString &name, const QDateTime &tm, int delta, QDateTime &fdt, bool asGmt);
    bool SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt);
    bool SetTimeStampFromFile(const QString &sourceFile, const QString &name, bool checkTime);
    // False once this connection found that the server cannot set times.
    bool CanSetTimes() const { return m_client.timeCommand() != ftp::TTimeCommand::None; }
    int CopyFile(const QString &sourceFile, const QString &destFile);
    int Flush(QIODevice &source, const QString &destFile, bool append);
    int Fill(const QString &sourceFile, QIODevice &dest);

    // Bytes moved by the running transfer (on the thread that runs it).
    std::function<void(qint64)> OnWork;

    // Operations that reconnect give up after this many reconnects, so a
    // server that fails the same command for ever cannot hang a run.
    static constexpr int kMaxReconnects = 3;

private:
    void init(const QString &root, const QString &cert, const QString &key, const QByteArray &pwd);
    bool ensureTlsContext();
    void noteCertificate(const ftp::TPeerCertificate &cert);
    bool certificateAccepted();
    void afterLogin();
    void LogReconnect();
    bool reconnectAfter(const ftp::TFtpStatus &status, bool updateList);
    bool CheckListing();
    ftp::TFtpStatus readListing(std::vector<TListItem> &items);
    void pause200() const;
    bool waitAborted() const;
    // The code of one run of a transfer, 0 when it went through; `final`
    // set says another run would not help.
    using TTransferCode = std::function<int(const ftp::TFtpStatus &status, bool &final)>;
    // Runs a transfer, reconnecting after a run that failed while the
    // code allows, bounded by kMaxReconnects and by AbortTransfer.
    int runTransfer(const std::function<ftp::TFtpStatus()> &attempt, const TTransferCode &codeOf);
    bool onInterfaceThread() const;

    ftp::TFtpClient m_client;
    std::unique_ptr<ftp::TTlsContext> m_tlsContext;
    bool m_canUseTls = false;
    QString m_root, m_cert, m_key;
    QByteArray m_certPwd;
    QString m_tlsUnusable; // why the TLS library cannot be used
    QString m_tlsError;
    QString m_notEncryptedReason;

    TFtpCommLog m_log;
    TRemoteNames m_names;
    TFileList m_fileList;
    std::vector<TListItem> m_listing; // the last listing of the current directory
    QString m_dir;
    QString m_currentDir;
    QString m_changeDirResponse;
    QString m_idError;
    QString m_fingerprint;
    TCertificateInfo m_certInfo;
    int m_dCount = 0;
    bool m_utf8Feature = false;
    TFtpEncoding m_encoding = TFtpEncoding::fe8Bit;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_cancelConnect{false};
    std::atomic<bool> m_connecting{false};
    std::function<bool()> m_cancelCheck;
    std::function<bool()> m_interfaceWait;
    QThread *m_interfaceThread = nullptr;
};

} // namespace relayon
