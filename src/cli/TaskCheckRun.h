#pragma once

#include <optional>

namespace relayon {

class CopyTask;
class TRunHost;
struct TStartup;

// --check: lists every problem of the task file named on the command line,
// "task.rlt:17: ...", on standard output and changes nothing. 0 when there
// is none, 2 when there are, 1 when the file cannot be read, 64 for a
// usage error.
int RunTaskCheck(const TStartup &start);

// Before an unattended run of the loaded `task`: the problems that would
// send the release elsewhere than meant go to the host and the run report,
// and the run does not start. Empty when the run may go on; else its exit
// code.
std::optional<int> RefuseFaultyTask(const TStartup &start, const CopyTask &task, TRunHost &host);

} // namespace relayon
