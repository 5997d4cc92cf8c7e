// cli/: the console front end: a run host that writes to the terminal and
// the unattended run of a task from the command line. May use every folder
// up to app/, html/ aside; no widgets.

#pragma once

#include "app/Startup.h"
#include "engine/PublishingPhase.h"

#include <optional>

namespace relayon {

class CopyTask;
class TCommLog;
class TReleaseRun;
class TRunHost;
struct TRunReport;

// --help and --version print their text and give the exit code; unknown
// options and options without their value are reported on standard error,
// and stop an unattended run with kExitUsage. Empty when the program goes on.
std::optional<int> HandleInformationOptions(const TStartup &start, bool hasWindow = true);

// What the runs of this program give their publishing: the certificate
// files of the start, and `commLog`, named after the settings file when
// it has no name yet.
TPublishingSetup PublishingSetup(const TStartup &start, TCommLog &commLog);

// Loads the task named on the command line and runs it with the options
// of the command line; returns the exit code. Messages before the run go to
// the host's error boxes, or only to its log side with "continue".
int RunUnattended(const TStartup &start, TRunHost &host, TCommLog &commLog);

// The exit code of a run that RunTask() ended with `result`.
int RunExitCode(const TReleaseRun &run, bool result);

// Where the run report goes: the command line's file, else the task's
// (relative to the task's folder); empty for none.
QString ReportFileName(const QString &option, const CopyTask &task);

// Writes `report` with this program's name and version; false with
// `error` set when it could not be written.
bool WriteProgramReport(const QString &fileName, TRunReport report, QString &error);

// Why a program runs without its window: the window program found no
// display, or the program is the console-only one and has none.
enum class TWindowless { NoDisplay, NoWindowBuiltIn };

// The program without a window: unattended runs on the console, or a
// message that says why no window comes and how to run a task. Returns the
// exit code.
int RunProgram(int argc, char *argv[], TWindowless why = TWindowless::NoDisplay);

} // namespace relayon
