#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace relayon {

// Result codes of RunProcess besides operating-system error codes.
inline constexpr quint32 kProcessExitFlag = 0x20000000;

// Runs a program (found on PATH; arguments as a list, no shell involved) in
// `workingDir` and waits for it, calling `idle` about every 100 ms so the
// user interface stays alive. Standard output and error are collected while
// the child runs, so a talkative child never blocks on a full pipe.
// Returns 0 when it exited with 0, kProcessExitFlag + code for another exit
// code (a child killed by a signal counts as code 255), or an errno value
// when it could not be started (ENOENT when the program is not found).
// `output` gets the lines, decoded from the system's code page, when the
// program ran.
quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const std::function<void()> &idle = {});

} // namespace relayon
