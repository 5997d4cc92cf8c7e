#include "cli/TaskCheckRun.h"

#include "app/Startup.h"
#include "base/ConsoleText.h"
#include "base/SafeFormat.h"
#include "cli/UnattendedRun.h"
#include "engine/RunHost.h"
#include "engine/RunReport.h"
#include "platform/Translate.h"
#include "tasks/CopyTask.h"
#include "tasks/TaskCheck.h"
#include "tasks/TaskFile.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Empty when the name names a file to check; else the exit code.
std::optional<int> checkable(const TStartup &start, const CopyTask &task)
{
    if (start.cmd.hasUsageErrors()) {
        PrintError(tx("Nothing was checked: the command line has an error (see relayon -help)."));
        return kExitUsage;
    }
    if (start.cmd.taskName.isEmpty()) {
        PrintError(tx("No task file to check was given, e.g. relayon --check task.rlt"));
        return kExitUsage;
    }
    if (!QFileInfo(task.TaskName).isFile()) {
        PrintError(tx("File not found:") + u' ' + start.cmd.taskName);
        return kExitTaskNotFound;
    }
    return std::nullopt;
}

void writeRefusalReport(const TStartup &start, const CopyTask &task, const QStringList &errors, TRunHost &host)
{
    const QString fileName = ReportFileName(start.cmd.reportFile, task);
    if (fileName.isEmpty())
        return;
    TRunReport report;
    report.taskFile = task.TaskName;
    report.errors = errors;
    report.exitCode = kExitRunFailed;
    QString error;
    if (!WriteProgramReport(fileName, report, error))
        host.logOnlyError(SafeFormat(tx("Cannot write the run report \"%s\": %s"), {fileName, error}));
}

} // namespace

int RunTaskCheck(const TStartup &start)
{
    CopyTask task;
    // As a run resolves it, so that what it names relative to the working
    // directory is looked for where a run would look.
    ResolveTaskName(task, start.cmd.taskName);
    if (const std::optional<int> code = checkable(start, task))
        return *code;
    QString error;
    const std::optional<std::vector<TTaskProblem>> problems = CheckTaskFile(task.TaskName, &error);
    if (!problems) {
        PrintError(SafeFormat(tx("Cannot open file \"%s\". %s"), {start.cmd.taskName, error}));
        return kExitTaskNotFound;
    }
    for (const TTaskProblem &problem : *problems)
        PrintOut(TaskProblemLine(start.cmd.taskName, problem));
    if (problems->empty()) {
        PrintOut(SafeFormat(tx("%s: no problems"), {start.cmd.taskName}));
        return kExitSuccess;
    }
    PrintOut(SafeFormat(tx("%s: %d problem(s)"), {start.cmd.taskName, qsizetype(problems->size())}));
    return kExitRunFailed;
}

std::optional<int> RefuseFaultyTask(const TStartup &start, const CopyTask &task, TRunHost &host)
{
    // The load has just read the file; one that cannot be read again is
    // left to the run, which reports what it meets.
    const std::optional<std::vector<TTaskProblem>> problems = CheckTaskFile(task.TaskName);
    if (!problems)
        return std::nullopt;
    const std::vector<TTaskProblem> stops = ProblemsThatStopRun(*problems);
    if (stops.empty())
        return std::nullopt;
    QStringList errors;
    for (const TTaskProblem &problem : stops)
        errors << TaskProblemLine(start.cmd.taskName, problem);
    errors << tx("Nothing was done: the task file would send the release elsewhere or drop a target; "
                 "relayon --check lists all its problems.");
    const QString text = errors.join(u'\n');
    if (start.cmd.waitPrompt)
        host.errorBox(text);
    else
        host.logOnlyError(text);
    writeRefusalReport(start, task, errors, host);
    return kExitRunFailed;
}

} // namespace relayon
