// relayon-cli: the unattended run alone, for build machines and CI images
// that have no display and should not install one's libraries.

#include "cli/UnattendedRun.h"
#include "sftp/SshAskPass.h"

int main(int argc, char *argv[])
{
    using namespace relayon;
    // ssh starts the running program as its askpass, so this one answers
    // too: with the prompt as the only argument it does nothing else.
    if (argc == 2 && sftp::IsAskPassInvocation())
        return sftp::RunAskPass(argc, argv);
    return RunProgram(argc, argv, TWindowless::NoWindowBuiltIn);
}
