#pragma once

#include "remote/RemoteTarget.h"
#include "sftp/SshTransport.h"
#include "sftp/wire/SftpWireClient.h"
#include "tasks/FtpSettings.h"
#include "tasks/ServerSecrets.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFile;

namespace relayon {

// A remote target on an SFTP server, reached through OpenSSH's ssh (its
// algorithms, keys, agent, known_hosts and ssh_config are the user's) and
// spoken to in SFTP over ssh's pipes. SFTP has no current folder: the
// target keeps the folder it entered and names files below it. A password
// or passphrase the task lacks is asked for when ssh asks for it; ssh asks
// again after a wrong one, up to three times in all. What was typed and
// let the login through serves the same login for the rest of the run.
class TSftpRemoteTarget final : public TRemoteTarget {
public:
    // `par.Directory` is the whole remote folder.
    TSftpRemoteTarget(const TFtpParams &par, TRemoteTargetHooks hooks);
    ~TSftpRemoteTarget() override;
    TSftpRemoteTarget(const TSftpRemoteTarget &) = delete;
    TSftpRemoteTarget &operator=(const TSftpRemoteTarget &) = delete;

    // The known_hosts file ssh checks host keys against; empty (the
    // default): the user's and the system's, as ssh finds them.
    void setKnownHostsFile(const QString &file) { m_knownHosts = file; }
    // The host key the user chose to trust during the last connect; empty
    // when none was newly trusted.
    QString newlyTrustedKey() const override { return m_newlyTrusted; }

    TRemoteTargetInfo info() const override;
    TRemoteStatus prepare() override;
    TRemoteStatus connect() override;
    QString notEncryptedReason() const override { return {}; }
    TRemoteStatus changeDir(const QString &folder) override;
    TRemoteStatus makeDir(const QString &folder) override;
    TRemoteStatus list(QList<TRemoteEntry> &entries) override;
    TRemoteStatus remove(const QString &name) override;
    TRemoteStatus upload(const QString &source, const QString &name, const TRemoteProgress &progress) override;
    TRemoteStatus rename(const QString &from, const QString &to) override;
    TRemoteStatus setTime(const QString &name, const QDateTime &modified) override;
    TRemoteStatus size(const QString &name, qint64 &bytes) override;
    QList<TDigestKind> digestKinds() override { return {}; }
    TRemoteStatus digest(const QString &name, TDigestKind kind, QString &hex) override;
    void disconnect() override;
    // The empty folder is the login's and asks the server nothing.
    void enterLoginFolder() override { (void)changeDir(QString()); }

    // Reconnections after a broken connection, per operation.
    static constexpr int kMaxReconnects = 3;

private:
    bool canAskPassword() const;
    std::optional<QByteArray> askSshSecret(const QString &sshPrompt, int attempt);
    QString promptFor(const QString &sshPrompt, bool passphrase, bool password) const;
    void keepTyped();
    TRemoteStatus open();
    sftp::TSshDiagnosis connectTransport(const sftp::TSshEndpoint &endpoint, bool cancellable);
    TRemoteStatus startClient();
    void abandon();
    QString address() const;
    // Runs `operation`, reconnecting when the connection broke, at most
    // kMaxReconnects times.
    sftp::TSftpStatus withConnection(const std::function<sftp::TSftpStatus()> &operation);
    sftp::TSftpStatus statPath(const QString &path, bool &isFolder, qint64 &bytes);
    // Where an upload cut before goes on: what the server holds of it, or 0
    // when that is unknown, a folder, or more than the file.
    qint64 resumeOffset(const QString &path, qint64 total);
    // Sends `file` from `offset` on (0: from its start, emptying the remote file).
    sftp::TSftpStatus sendFrom(QFile &file, const QString &path, qint64 offset, qint64 total,
                               const TRemoteProgress &progress, bool &started);
    QString pathOf(const QString &name) const;
    TRemoteStatus statusOf(const sftp::TSftpStatus &status) const;
    TRemoteStatus failureOf(const sftp::TSshDiagnosis &diagnosis) const;
    void log(const QString &line) const;

    TRemoteTargetHooks m_hooks;
    TFtpParams m_par;
    QString m_knownHosts;
    QString m_newlyTrusted;
    QString m_folder; // as entered, without a trailing "/"
    bool m_transferring = false; // Cancel ends what waits only while true
    // What the user typed during the connect that runs, and what was
    // declined.
    std::optional<QByteArray> m_typedPassword;
    std::optional<QByteArray> m_typedPassphrase;
    std::optional<TServerSecret> m_declined;
    TTypedSecrets m_ownKept;
    TTypedSecrets &m_kept; // typed and taken, by login or key file
    std::unique_ptr<sftp::TSshTransport> m_transport;
    std::unique_ptr<sftp::TSftpWireClient> m_client;
};

} // namespace relayon
