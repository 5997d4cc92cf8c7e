/*
 * Creates a QCoreApplication on first need, with static arguments because Qt uses them for the
 * object's whole lifetime.
 */
#include "testsupport/CoreApp.h"

#include <QCoreApplication>

namespace relayon::test {

void EnsureCoreApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "relayon-tests";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace relayon::test
