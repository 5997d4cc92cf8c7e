#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>

namespace relayon {

// Result codes of RunProcess besides operating-system error codes.
inline constexpr quint32 kProcessExitFlag = 0x20000000;
// The child was ended because it ran past its deadline.
inline constexpr quint32 kProcessTimedOut = ETIME;
// The child was ended because the caller asked to stop.
inline constexpr quint32 kProcessStopped = ECANCELED;

struct TProcessOptions {
    // Written to the child's standard input, which is then closed; the
    // child reads end of file at once when it is empty.
    QByteArray input;
    // After this long the child is killed; 0 or less waits for ever.
    int deadlineMs = 0;
    // Called about every 100 ms while waiting, so the user interface stays alive.
    std::function<void()> idle;
    // Asked at the same pace; true kills the child.
    std::function<bool()> stop;
    // When set, gets the bytes of the child's standard output as they are,
    // and only its standard error gives the lines of `output`.
    QByteArray *standardOutput = nullptr;
};

// Runs a program (found on PATH; arguments as a list, no shell involved) in
// `workingDir` and waits for it. Standard output and error are collected
// while the child runs, so a talkative child never blocks on a full pipe.
// Returns 0 when it exited with 0, kProcessExitFlag + code for another exit
// code (a child killed by a signal counts as code 255), kProcessTimedOut or
// kProcessStopped when it was ended early, or an errno value when it could
// not be started (ENOENT when the program is not found).
// `output` gets the lines, decoded from the system's code page, when the
// program ran.
quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const TProcessOptions &options);
quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const std::function<void()> &idle = {});

} // namespace relayon
