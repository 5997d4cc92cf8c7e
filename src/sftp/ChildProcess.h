#pragma once

#include "base/ExtFileStream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace relayon::sftp {

// A child process with its standard input, output and error connected to
// descriptors of ours, in a process group of its own (so that a stop also ends what it
// started: a ProxyCommand, an askpass), killed when this program dies, and
// stopped and reaped when the object goes. No shell: the program gets the
// argument list as it is.
//
// The kernel sends the death signal when the *thread* that started the
// child ends, so start it on a thread that outlives the object (the
// worker that uses it).
class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess() { stop(); }
    TChildProcess(const TChildProcess &) = delete;
    TChildProcess &operator=(const TChildProcess &) = delete;

    // `program` is an absolute path; `environment` holds "NAME=value" entries.
    // Returns the error text, empty once started.
    QString start(const QString &program, const QStringList &arguments, const QList<QByteArray> &environment);

    pid_t pid() const { return m_pid; }
    int inputFd() const { return m_input.get(); }   // the child's standard input
    int outputFd() const { return m_output.get(); } // the child's standard output
    int errorFd() const { return m_error.get(); }   // non-blocking
    void closeInput() { m_input.close(); }

    // True while the child has not ended.
    bool isRunning();
    // The exit code, or 128 + signal; -1 while running or never started.
    int exitCode() const { return m_exitCode; }
    // Ends the whole group (TERM, then KILL after a short grace) and reaps
    // the child.
    void stop();

private:
    bool hasEnded(int wait);

    pid_t m_pid = -1;
    int m_exitCode = -1;
    TUniqueFd m_input;
    TUniqueFd m_output;
    TUniqueFd m_error;
};

} // namespace relayon::sftp
