#include "app/Startup.h"

#include "app/Language.h"
#include "base/ConsoleText.h"
#include "crypt/CipherSettings.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

void ApplyCipherSettings(const TIniFile &settings)
{
    const QString section = u"Cipher"_s;
    const QString keyText = settings.readString(section, u"KeyText"_s);
    const QString mask = settings.readString(section, u"Mask"_s);
    // Starts from the default cipher and overrides just the values that parse. If configure
    // refuses the result, the error is printed and the start goes on.
    crypt::CipherSettings cipher;
    // An absent key is not an empty one: that would switch encryption off.
    if (const auto key = crypt::ParseKeyText(keyText); key && !keyText.isEmpty())
        cipher.keyText = *key;
    if (const auto value = crypt::ParseMask(mask))
        cipher.mask = *value;
    QString error;
    if (!crypt::CipherSettings::configure(cipher, &error))
        PrintError(error);
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

TStartup TStartup::prepare(const QString &programFile, const QStringList &arguments)
{
    TStartup s;
    s.paths = TAppPaths::detect(programFile);
    s.cmd = ParseCommandLine(arguments);
    // The caller's names are the caller's folder's: loading a task moves
    // into the task's folder later.
    for (QString *name : {&s.cmd.reportFile, &s.cmd.logFile}) {
        if (!name->isEmpty())
            *name = QFileInfo(*name).absoluteFilePath();
    }
    s.language = ChooseLanguage(s.cmd, s.paths, QDir::currentPath());
    ActivateLanguage(s.language, DefaultCatalogDir());
    s.certs = TCertFiles::read(s.paths.appPath, s.paths.programDir);
    s.settings = ReadSettingsFile(s.paths.iniName);
    ApplyCipherSettings(s.settings);
    s.config = TConfig::read(s.settings, s.paths.userPath);
    s.gpgInstalled = !QStandardPaths::findExecutable(u"gpg"_s).isEmpty();
    return s;
}

QStringList ProgramArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

TFrontEnd ChooseFrontEnd(const TCommandLine &cmd)
{
    // Text to print, or a task file checked for a script.
    if (cmd.help || cmd.version || cmd.check || !DisplayAvailable())
        return TFrontEnd::Console;
    // An unattended run may be a CI job under xvfb-run or a script started
    // from a desktop terminal: its output belongs on the console, and a box
    // nobody answers would hold it for ever. The progress window only when
    // it is asked for.
    if (cmd.force)
        return cmd.window && !cmd.taskName.isEmpty() ? TFrontEnd::Window : TFrontEnd::Console;
    return TFrontEnd::Window;
}

} // namespace relayon
