#pragma once

#include <QByteArray>
#include <QString>

namespace relayon {

// Letter case of remote file names; stored by ordinal.
enum class TTextChange : qint32 { tcNone = 0, tcLower = 1, tcUpper = 2 };

// Proxy methods by their stored ordinals. The settings dialog offers a
// subset; the others are kept so that a stored value survives a round trip.
enum class TIdFtpProxyType : qint32 {
    fpcmNone = 0,
    fpcmUserSite = 1,
    fpcmSite = 2,
    fpcmOpen = 3,
    fpcmUserPass = 4,
    fpcmTransparent = 5,
    fpcmUserHostFireWallID = 6,
    fpcmNovellBorder = 7,
    fpcmHttpProxyWithFtp = 8,
    fpcmCustomProxy = 9,
};

// The protocol a server is reached by; stored by name, FTP without the key.
enum class TServerProtocol : qint32 { Ftp = 0, Sftp = 1 };

// How an SFTP login proves who it is; stored by name.
enum class TSshAuth : qint32 {
    Password = 0,
    KeyFile = 1, // a private key in OpenSSH format
    Agent = 2,   // the SSH agent of SSH_AUTH_SOCK
};

inline constexpr qint32 kFtpPort = 21;
inline constexpr qint32 kSftpPort = 22;

struct TFtpProxyParams {
    QString Server;
    QString Username;
    QByteArray Password; // 8-bit, in the system's code page
    qint32 Port = 2121;
    TIdFtpProxyType Mode = TIdFtpProxyType::fpcmNone;

    friend bool operator==(const TFtpProxyParams &, const TFtpProxyParams &) = default;
};

// Connection parameters of one server. The defaults are those of a server
// newly made in the settings dialog. Which protocol uses which field, and
// the task-file key of each, is the table of tasks/ServerSchema.h.
struct TFtpParams {
    QString Caption;
    QString Host;
    QString Username;
    QString Directory;
    QString InvalidChars;
    QString Fingerprint;
    QByteArray Password; // 8-bit, in the system's code page
    // The password lives in the system keyring, never in the task file.
    bool Keyring = false;
    qint32 Port = 21;
    qint32 SecureMode = 0; // 0 no, 1 if available, 2 require, 3 always
    qint32 TimeOffset = 0;
    qint32 ConnTimeout = 20000;
    qint32 ConnAttempts = 1;
    qint32 ResponseTimeOut = 0;
    qint32 CertVerify = 0;
    qint32 KeepAlive = 0;
    qint32 KeepAliveCmd = 0;
    bool UseTimeOffset = false;
    bool Quotes = false;
    bool Passive = true;
    bool UseHost = false;
    bool WriteLog = false;
    bool ForceUtf8 = false;
    bool UseIPv6 = false;
    bool UseExts = false;
    bool UseOpts = false;
    // Each file arrives under a hidden temporary name and takes its own name
    // only when whole; off for servers that forbid dot files or renames.
    bool UploadTempName = true;
    // Each upload is compared with the local file (by the server's digest,
    // else by size) and sent again when it differs.
    bool VerifyUploads = true;
    TTextChange CaseMode = TTextChange::tcNone;
    TFtpProxyParams Proxy;
    TServerProtocol Protocol = TServerProtocol::Ftp;
    // SFTP only.
    TSshAuth SshAuth = TSshAuth::Password;
    QString KeyFile;
    QByteArray KeyPassphrase; // empty: asked when the key needs one
    // The server's host key as the user trusted it, "SHA256:<base64>";
    // empty when only ~/.ssh/known_hosts vouches for it.
    QString HostKey;

    friend bool operator==(const TFtpParams &, const TFtpParams &) = default;
};

// One FTP server of a task. Targets refer to it only through `ID`.
struct TFtpSettings {
    qint32 ID = 0;
    TFtpParams FtpPar;
    // Run state: a failed connection makes later runs of the same loaded task
    // skip this server. Only loading or adding a server starts it afresh.
    bool ConnectionError = false;

    // The enciphered passwords as read from the task file. Saving writes them
    // again while they still decipher to the current passwords, so saving an
    // unchanged task gives the same bytes rather than a fresh random salt.
    struct StoredTexts {
        QString Password;
        QString ProxyPassword;
        QString KeyPassphrase;
    } Stored;

    // Both are needed to log in; a server without them is not stored.
    // An SFTP server's user may come from the user's ssh_config (a Host
    // alias typed as the host).
    bool isComplete() const { return !FtpPar.Host.isEmpty() && (!FtpPar.Username.isEmpty() || isSftp()); }
    bool isSftp() const { return FtpPar.Protocol == TServerProtocol::Sftp; }
};

// The names of the task file: "FTP", "SFTP"; "password", "key", "agent".
// An unknown name reads as the first value.
QString ProtocolName(TServerProtocol protocol);
TServerProtocol ProtocolFromName(const QString &name);
QString SshAuthName(TSshAuth auth);
TSshAuth SshAuthFromName(const QString &name);

// The display form of a server: "ftp://host:21", with the directory
// "ftp://host:21/dir"; "ftps" when TLS is asked for, "sftp" for SFTP.
QString FtpServerUrl(const TFtpParams &par, bool withDirectory);

} // namespace relayon
