#pragma once

namespace relayon {

// The desktop program for a command line: the private-key password dialog,
// an unattended run with the progress window (-force with a task file), or
// the main window until it is closed. Returns the exit code.
int RunDesktopProgram(int argc, char *argv[]);

} // namespace relayon
