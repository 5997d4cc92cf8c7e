/*
 * Runs the desktop program from the command line to its exit code, leaving at the first stage that
 * settles the matter: information options, a refused key password, an unattended run, and last the
 * main window with its event loop.
 */
#include "ui/DesktopApp.h"

#include "cli/UnattendedRun.h"
#include "platform/Translate.h"
#include "ui/MessageDialogs.h"
#include "ui/RelayonMain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace relayon {
namespace {

// Qt's own texts (standard buttons and dialogs) come from Qt's catalogue of
// the same language.
void loadQtTranslation(QApplication &app, QTranslator &translator)
{
    const QString language = ActiveLanguage();
    // Qt's built-in texts are English already; they also remain when no catalogue can be loaded.
    if (language == QStringLiteral("en"))
        return;
    if (translator.load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&translator);
}

} // namespace

int RunDesktopProgram(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const TStartup start = TStartup::prepare(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (const std::optional<int> code = HandleInformationOptions(start))
        return *code;
    // Declared before the form so that it is destroyed after it; an installed translator must
    // outlive the windows using it.
    QTranslator qtTexts;
    loadQtTranslation(app, qtTexts);

    TMainForm form(start);
    // Without the key nothing could connect with the client certificate.
    if (!form.askKeyPassword())
        return start.cmd.force ? kExitCancelled : kExitSuccess;
    if (start.cmd.force && !start.cmd.taskName.isEmpty()) {
        const int code = form.CheckRemote();
        form.saveStatusWindow();
        return code;
    }
    int exitCode = kExitSuccess;
    // The window still opens after this error, and the code is returned once it closes.
    if (start.cmd.force) {
        ErrorDialog(tx("File not found:") + u' ');
        exitCode = kExitTaskNotFound;
    }
    form.show();
    form.FormShow();
    QApplication::exec();
    return exitCode;
}

} // namespace relayon
