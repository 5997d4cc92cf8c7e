#pragma once

#include "remote/RemoteTarget.h"
#include "tasks/FtpSettings.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace relayon {

class TExtFtp;

// What the FTP target asks of the front end while it works.
struct TFtpTargetHooks {
    // Lets the interface handle pending events; true once the user cancelled.
    std::function<bool()> interfaceWait;
    // True once the user cancelled.
    std::function<bool()> cancelled;
    // A password typed by the user, or none when declined.
    std::function<std::optional<QByteArray>(const QString &title, const QString &prompt)> askPassword;
};

// A remote target over the program's FTP client. The client outlives the
// target; the hooks are installed in it for the target's lifetime.
class TFtpRemoteTarget final : public TRemoteTarget {
public:
    TFtpRemoteTarget(TExtFtp &ftp, TFtpTargetHooks hooks);
    ~TFtpRemoteTarget() override;
    TFtpRemoteTarget(const TFtpRemoteTarget &) = delete;
    TFtpRemoteTarget &operator=(const TFtpRemoteTarget &) = delete;

    // The server to serve next; `par.Directory` is the whole remote folder.
    void setServer(const TFtpParams &par) { m_par = par; }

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

private:
    class TFinishing;
    void applySettings();
    bool askPassword(const QString &prompt, QByteArray &password);
    int uploadOnThread(const QString &source, const QString &name, const TRemoteProgress &progress);
    bool storedWhole(const QString &source, const QString &name);

    TExtFtp &m_ftp;
    TFtpTargetHooks m_hooks;
    TFtpParams m_par;
};

// Buffer of the upload threads.
inline constexpr int kUploadBufferSize = 262144;

} // namespace relayon
