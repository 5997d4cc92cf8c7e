#include "app/CommandLine.h"
#include "cli/UnattendedRun.h"
#include "sftp/SshAskPass.h"
#include "ui/DesktopApp.h"

int main(int argc, char *argv[])
{
    using namespace relayon;
    // ssh starts this program again as its askpass, with the prompt as the
    // only argument; that run answers it and does nothing else.
    if (argc == 2 && sftp::IsAskPassInvocation())
        return sftp::RunAskPass(argc, argv);
    const TCommandLine cmd = ParseCommandLine(ProgramArguments(argc, argv));
    if (ChooseFrontEnd(cmd) == TFrontEnd::Window)
        return RunDesktopProgram(argc, argv);
    return RunProgram(argc, argv);
}
