#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace relayon {

// One thing in a task file that a load would read otherwise than it was
// meant, or that a run would miss: a typo, a value that is no number or out
// of its range, a section the load skips, a reference to a server that is
// not there, a file that is missing.
struct TTaskProblem {
    int line = 0; // from 1; 0 when no line holds it
    QString text;
    // Most problems are read leniently as they always were; these would
    // send the release elsewhere than meant, or drop a target.
    bool stopsRun = false;

    friend bool operator==(const TTaskProblem &, const TTaskProblem &) = default;
};

// The problems of a task file's text, in the order of their lines.
// Task-relative paths are resolved against `taskDir`; templates and key
// files, which a run takes as they are, against the working directory.
std::vector<TTaskProblem> CheckTaskText(const QString &text, const QString &taskDir);

// Reads the file at `path` (any encoding a load takes) and checks it.
// Empty, with `error` set, when it cannot be read. Nothing is written.
std::optional<std::vector<TTaskProblem>> CheckTaskFile(const QString &path, QString *error = nullptr);

// "task.rlt:17: text", as compilers name a place; "task.rlt: text"
// without a line.
QString TaskProblemLine(const QString &fileName, const TTaskProblem &problem);

// The problems that a run refuses to start with.
std::vector<TTaskProblem> ProblemsThatStopRun(const std::vector<TTaskProblem> &problems);

} // namespace relayon
