#pragma once

#include "ftp/wire/ProxyLogin.h"
#include "remote/RemoteTarget.h"
#include "tasks/FtpSettings.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <optional>

class QThread;

namespace relayon {

class TExtFtp;

// Tries a person has at a password the server refuses.
inline constexpr int kMaxPasswordTries = 3;

// A remote target over an FTP client of its own, made with the hooks'
// certificates and writing to the hooks' communication log. A password
// the task lacks is asked for once the server (or the proxy) asks for it; one the server refuses may be typed again on a new
// connection, kMaxPasswordTries times in all. A typed password that the
// server took serves the same login for the rest of the run, through the
// typed secrets the run's targets share.
class TFtpRemoteTarget final : public TRemoteTarget {
public:
    // `par.Directory` is the whole remote folder.
    TFtpRemoteTarget(const TFtpParams &par, TRemoteTargetHooks hooks);
    ~TFtpRemoteTarget() override;
    TFtpRemoteTarget(const TFtpRemoteTarget &) = delete;
    TFtpRemoteTarget &operator=(const TFtpRemoteTarget &) = delete;

    TRemoteTargetInfo info() const override;
    TRemoteStatus prepare() override;
    TRemoteStatus connect() override;
    QString notEncryptedReason() const override;
    TRemoteStatus changeDir(const QString &folder) override;
    TRemoteStatus makeDir(const QString &folder) override;
    TRemoteStatus list(QList<TRemoteEntry> &entries) override;
    TRemoteStatus remove(const QString &name) override;
    TRemoteStatus upload(const QString &source, const QString &name, const TRemoteProgress &progress) override;
    TRemoteStatus rename(const QString &from, const QString &to) override;
    TRemoteStatus setTime(const QString &name, const QDateTime &modified) override;
    TRemoteStatus size(const QString &name, qint64 &bytes) override;
    QList<TDigestKind> digestKinds() override;
    TRemoteStatus digest(const QString &name, TDigestKind kind, QString &hex) override;
    void disconnect() override;
    void readAbilities(TServerAbilities &abilities) override;

private:
    class TFinishing;
    // What the user typed during one connect.
    struct TTyping {
        std::map<ftp::TLoginSecret, QByteArray> typed; // in the attempt that runs
        std::map<ftp::TLoginSecret, int> tries;
        std::map<ftp::TLoginSecret, QString> refusal; // the server's reply to the last wrong one
    };

    void applySettings();
    bool canAskPassword() const;
    std::optional<QByteArray> askSecret(ftp::TLoginSecret secret);
    QString promptFor(ftp::TLoginSecret secret) const;
    QByteArray &secretOf(ftp::TLoginSecret secret);
    QString loginOf(ftp::TLoginSecret secret) const;
    void keepTyped();
    int uploadOnThread(const QString &source, const QString &name, const TRemoteProgress &progress);
    bool storedWhole(const QString &source, const QString &name);

    std::unique_ptr<TExtFtp> m_client;
    TExtFtp &m_ftp;
    TRemoteTargetHooks m_hooks;
    QThread *m_interfaceThread;
    TFtpParams m_par;
    TTyping m_typing;
    TTypedSecrets m_ownKept;
    TTypedSecrets &m_kept; // typed and taken, by login
};

// Whether FTP targets can use TLS here (the library is there and usable).
bool FtpTlsUsable();

// Buffer of the upload threads.
inline constexpr int kUploadBufferSize = 262144;

} // namespace relayon
