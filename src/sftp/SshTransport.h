#pragma once

#include "sftp/KnownHostsFile.h"
#include "sftp/SshAskPass.h"
#include "sftp/SshCommand.h"
#include "sftp/SshDiagnosis.h"
#include "sftp/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <map>

namespace relayon::sftp {

class TPrivateFolder;

// What the transport asks of its owner while it connects. Each is called on
// the thread that called connect().
struct TSshTransportHooks {
    // True once the user cancelled; asked every few hundredths of a second.
    std::function<bool()> cancelled;
    // The answer to ssh's prompt ("user@host's password:", "Enter passphrase
    // for key '...':"), or none to decline. `attempt` counts the answers
    // typed to the same prompt: above 1, ssh refused the one before.
    std::function<std::optional<QByteArray>(const QString &prompt, int attempt)> askSecret;
    // A line of the communication log: what ssh wrote, never a secret.
    std::function<void(const QString &line)> log;
};

// Where the transport finds its programs and files; the defaults are the
// user's: ssh on PATH, ssh_config, ~/.ssh/known_hosts.
struct TSshTransportOptions {
    QString sshProgram = QStringLiteral("ssh");
    // The program ssh starts as its askpass; empty: this program itself,
    // whose main() hands over to RunAskPass().
    QString askPassProgram;
    TSshFiles files;
};

// OpenSSH's ssh as the carrier of one SFTP channel: its standard input and
// output are the channel, its standard error goes to the log and the
// diagnosis. Stopped, with all it started, when the object goes.
class TSshTransport {
public:
    TSshTransport(TSshEndpoint endpoint, TSshTransportHooks hooks, TSshTransportOptions options = {});
    ~TSshTransport();
    TSshTransport(const TSshTransport &) = delete;
    TSshTransport &operator=(const TSshTransport &) = delete;

    // Answers a person may give to one prompt that ssh keeps refusing.
    static constexpr int kMaxSecretTries = 3;

    // Starts ssh and waits until it has logged in (the SFTP subsystem is
    // requested right after), or failed, or the user cancelled. Answers
    // ssh's prompts meanwhile: the endpoint's password or passphrase first,
    // else the askSecret hook. ssh asks again after a wrong answer: a
    // stored or declined one is not repeated, a typed one may be typed
    // again, kMaxSecretTries times in all.
    TSshDiagnosis connect();

    // The SFTP channel, valid after a successful connect(): packets are
    // written to channelWriteFd() and read from channelReadFd() (blocking).
    int channelWriteFd() const { return m_ssh.inputFd(); }
    int channelReadFd() const { return m_ssh.outputFd(); }
    pid_t processId() const { return m_ssh.pid(); }
    bool isRunning() { return m_ssh.isRunning(); }

    // Logs what ssh wrote since; without waiting.
    void readLog();
    // What ssh said about a channel that broke after connect(): reads the
    // rest of its standard error once it ended.
    TSshDiagnosis diagnosis();
    // Ends ssh (its group included); the destructor does the same.
    void stop();

private:
    TSshDiagnosis prepare();
    TSshDiagnosis pinHostKey();
    TSshDiagnosis probeHostKey(const QStringList &excluded, QList<THostKey> &offered);
    void describeOfferedKey(TSshDiagnosis &diagnosis);
    TSshDiagnosis waitForLogin();
    QList<QByteArray> environment() const;
    std::optional<QByteArray> answer(TAskPassKind kind, const QString &prompt);
    bool readErrorLines(int fd, QByteArray &pending, QStringList *into);
    bool cancelled() const;
    void log(const QString &line) const;
    TSshDiagnosis setupFailed(const QString &detail) const;

    TSshEndpoint m_endpoint;
    TSshTransportHooks m_hooks;
    TSshTransportOptions m_options;
    QString m_sshPath;
    std::unique_ptr<TPrivateFolder> m_folder;
    std::unique_ptr<TAskPassServer> m_askPass;
    TChildProcess m_ssh;
    QByteArray m_pendingError; // an unfinished line of ssh's standard error
    QStringList m_errorLines;
    bool m_errorOpen = false; // ssh's standard error has not reached its end
    // How each prompt was answered so far.
    struct TPromptAnswers {
        int typed = 0;          // answers a person gave
        bool lastTyped = false; // else it was stored, or declined
    };
    std::map<QString, TPromptAnswers> m_prompted;
    bool m_passwordGiven = false;
    bool m_passphraseGiven = false;
};

} // namespace relayon::sftp
