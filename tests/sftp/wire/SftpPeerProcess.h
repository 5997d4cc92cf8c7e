#pragma once

#include "base/ExtFileStream.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace relayon::test {

// A program that speaks SFTP on its standard input and output (OpenSSH's
// sftp-server, or a small scripted peer), started as a child with two
// pipes, as ssh would be. Its standard error goes to `errorLog`.
class TSftpPeerProcess {
public:
    TSftpPeerProcess() = default;
    ~TSftpPeerProcess();
    TSftpPeerProcess(const TSftpPeerProcess &) = delete;
    TSftpPeerProcess &operator=(const TSftpPeerProcess &) = delete;

    // `command` is the program and its arguments.
    bool start(const QStringList &command, const QString &errorLog);
    // Our ends of the pipes, for the client.
    TUniqueFd takeToPeer() { return std::move(m_toPeer); }
    TUniqueFd takeFromPeer() { return std::move(m_fromPeer); }
    pid_t pid() const { return m_pid; }
    void signal(int number) const;
    // Kills the child (if it still runs) and reaps it.
    void stop();

private:
    pid_t m_pid = -1;
    TUniqueFd m_toPeer;
    TUniqueFd m_fromPeer;
};

inline constexpr char kSftpServerProgram[] = "/usr/lib/openssh/sftp-server";

} // namespace relayon::test
