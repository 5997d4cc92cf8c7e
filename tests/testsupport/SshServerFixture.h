#pragma once

#include "testsupport/LoopbackPort.h"
#include "testsupport/SshServer.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace relayon::test {

// What the SSH servers of the tests other than sshd share: a temporary
// folder with the host key, the client key and the data folder, and the
// server process on a free loopback port, stopped with every session it
// forked by the destructor. RELAYON_REQUIRE_SSH_SERVER takes them too.
class SshServerFixture : public SshServer {
public:
    ~SshServerFixture() override;
    SshServerFixture(const SshServerFixture &) = delete;
    SshServerFixture &operator=(const SshServerFixture &) = delete;

    bool isRunning() const override;
    bool isUnavailable() const override { return m_unavailable; }
    QString errorString() const override { return m_error; }

    QString host() const override;
    quint16 port() const override { return m_port; }
    bool hasPasswordLogin() const override { return m_passwordLogin; }
    QByteArray password() const override { return m_password; }
    QString clientKeyPath() const override;
    QString hostKeyFingerprint() const override { return m_hostKeyFingerprint; }
    QString hostKeyType() const override;
    QString hostPublicKey() const override { return m_hostKeyLine; }
    QString knownHostsLine() const override;
    QString knownHostsPath() const override;
    SshKnownHosts knownHosts() const override;
    SshEndpoint endpoint() const override;
    QString dataDir() const override;

    void stop() override;

protected:
    explicit SshServerFixture(bool passwordLogin);

    // The folders, with the temporary one open for the sessions' user to
    // pass through; false (with the error set) on failure.
    bool prepareFolders();
    // Takes the public host key ("type base64 ...") written at `publicKeyPath`.
    bool takeHostKey(const QString &publicKeyPath);
    // A random password and its SHA-512 crypt hash, as passwd files hold it.
    bool makePassword(QString &crypted);
    // Starts the server on free ports until one of them works: `launch`
    // starts it on port() and returns false only when it cannot be started
    // at all.
    template <typename Launch> void startOnFreePort(const QString &name, Launch launch);
    // Starts `program` and waits until it accepts connections on port(),
    // its output going to `outputPath`; stops it when it ends instead.
    bool launchAndWait(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                       const QString &outputPath);
    void fail(const QString &message, bool unavailable = false);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_passwordLogin = true;
    QByteArray m_password;
    QString m_hostKeyFingerprint;
    QString m_hostKeyLine;
    QString m_error;
    bool m_unavailable = false;
};

template <typename Launch> void SshServerFixture::startOnFreePort(const QString &name, Launch launch)
{
    constexpr int kPortAttempts = 5;
    for (int attempt = 0; attempt < kPortAttempts && !isRunning(); ++attempt) {
        m_port = FreeLoopbackPort();
        if (m_port == 0)
            return fail(QStringLiteral("no free loopback port"));
        if (!launch())
            return;
    }
    if (!isRunning())
        fail(name + QStringLiteral(" did not start listening:\n") + log());
}

} // namespace relayon::test
