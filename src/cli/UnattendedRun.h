// cli/: the console front end: a run host that writes to the terminal and
// the unattended run of a task from the command line. May use every folder
// up to app/, html/ aside; no widgets.

#pragma once

#include "app/Startup.h"

#include <optional>

namespace relayon {

class TExtFtp;
class TRunHost;

// --help and --version print their text and give the exit code; unknown
// options are reported on standard error, and stop an unattended run with
// kExitUsage. Empty when the program goes on.
std::optional<int> HandleInformationOptions(const TStartup &start);

// Loads the task named on the command line and runs it with the options
// of the command line; returns the exit code. Messages before the run go to
// the host's error boxes, or only to its log side with "continue".
int RunUnattended(const TStartup &start, TRunHost &host, TExtFtp &ftp);

// The program without a window: unattended runs on the console, or a
// message that no window can be shown here. Returns the exit code.
int RunProgram(int argc, char *argv[]);

} // namespace relayon
