/*
 * Passes the process arguments to RunProgram and returns its result as exit status.
 */
#include "app/Startup.h"

int main(int argc, char *argv[])
{
    return relayon::RunProgram(argc, argv);
}
