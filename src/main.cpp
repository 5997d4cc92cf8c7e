/*
 * Parses the command line to choose between the desktop window and the windowless run, and returns
 * the chosen one's result.
 */
#include "app/CommandLine.h"
#include "cli/UnattendedRun.h"
#include "ui/DesktopApp.h"

int main(int argc, char *argv[])
{
    using namespace relayon;
    const TCommandLine cmd = ParseCommandLine(ProgramArguments(argc, argv));
    if (ChooseFrontEnd(cmd) == TFrontEnd::Window)
        return RunDesktopProgram(argc, argv);
    return RunProgram(argc, argv);
}
