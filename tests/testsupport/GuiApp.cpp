#include "testsupport/GuiApp.h"

#include <QApplication>

namespace relayon::test {
namespace {

QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform warns about every window whose size hints change,
// which buries the messages that matter.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1StringView("does not support propagateSizeHints")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

QApplication &EnsureGuiApp()
{
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "relayon-tests";
    static char *argv[] = {name, nullptr};
    g_previousHandler = qInstallMessageHandler(quietHandler);
    // Never destroyed: a static QApplication would be torn down after the
    // Qt globals created during the tests, and crash the exit.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

} // namespace relayon::test
