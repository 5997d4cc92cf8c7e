#pragma once

#include "base/ExtFileStream.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace relayon::sftp {

// ssh closes every descriptor above 2 before it starts its askpass program,
// so a secret cannot come down an inherited pipe. The askpass (this program
// started again by ssh) instead asks the running program over a Unix socket
// in a private folder, naming the socket and a one-time token in its
// environment, and prints the answer on its standard output for ssh.
inline constexpr char kAskPassSocketVariable[] = "RELAYON_ASKPASS_SOCKET";
inline constexpr char kAskPassTokenVariable[] = "RELAYON_ASKPASS_TOKEN";

// ssh started this program as its askpass.
bool IsAskPassInvocation();

// The askpass itself: asks the socket for the answer to argv[1] (the prompt),
// prints it and returns 0, or returns 1 when declined or unreachable.
int RunAskPass(int argc, char *argv[]);

// What the askpass may ask, from ssh's SSH_ASKPASS_PROMPT.
enum class TAskPassKind { Secret, Confirm, Notice };

// The running program's end: a listening socket that answers each prompt
// through the handler, which returns the secret or none to decline.
class TAskPassServer {
public:
    using THandler = std::function<std::optional<QByteArray>(TAskPassKind kind, const QString &prompt)>;

    // Listens on `socketPath`, which must lie in a private folder.
    explicit TAskPassServer(const QString &socketPath);

    bool isValid() const { return m_listener.isValid(); }
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_path; }
    QByteArray token() const { return m_token; }
    int listenFd() const { return m_listener.get(); }

    // Takes one waiting askpass, if any, and answers it. Never blocks on
    // the listener; waits on a connected askpass briefly only.
    void serveOne(const THandler &handler);

private:
    TUniqueFd m_listener;
    QString m_path;
    QByteArray m_token;
    QString m_error;
};

} // namespace relayon::sftp
