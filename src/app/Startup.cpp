#include "app/Startup.h"

#include "ProgramVersion.h"
#include "app/ConsoleHost.h"
#include "app/Language.h"
#include "crypt/CipherSettings.h"
#include "ftp/FtpUtils.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "run/PublishingPhase.h"
#include "run/ReleaseRun.h"
#include "tasks/TaskFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

bool readVersion(const QString &file, QString &version)
{
    return platform::ReadFileVersion(file, version);
}

// The key of the client certificate is needed before anything connects.
bool obtainKeyPassword(TCertFiles &certs)
{
    if (!certs.needsPassword())
        return true;
    TConsoleHost::printOut(tx("Secure FTP connection"));
    const std::optional<QByteArray> password =
        ReadHiddenLine(tx("Enter the password to read the private key\r\nrequired to establish the SSL connection!"));
    if (!password) {
        TConsoleHost::printError(tx("The password of the private key is needed, but there is no terminal to ask on."));
        return false;
    }
    certs.sslPassword = *password;
    return true;
}

} // namespace

void ApplyCipherSettings(const TIniFile &settings)
{
    const QString section = u"Cipher"_s;
    const QString keyText = settings.readString(section, u"KeyText"_s);
    const QString mask = settings.readString(section, u"Mask"_s);
    crypt::CipherSettings cipher;
    // An absent key is not an empty one: that would switch encryption off.
    if (const auto key = crypt::ParseKeyText(keyText); key && !keyText.isEmpty())
        cipher.keyText = *key;
    if (const auto value = crypt::ParseMask(mask))
        cipher.mask = *value;
    QString error;
    if (!crypt::CipherSettings::configure(cipher, &error))
        TConsoleHost::printError(error);
}

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool InteractiveDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u':', 0, 0);
    return !platform.isEmpty() && platform != u"offscreen"_s && platform != u"minimal"_s;
}

TStartup TStartup::prepare(const QString &programFile, const QStringList &arguments)
{
    TStartup s;
    s.paths = TAppPaths::detect(programFile);
    s.cmd = ParseCommandLine(arguments);
    s.language = ChooseLanguage(s.cmd, s.paths, QDir::currentPath());
    ActivateLanguage(s.language, DefaultCatalogDir());
    s.certs = TCertFiles::read(s.paths.appPath, s.paths.programDir);
    s.settings = ReadSettingsFile(s.paths.iniName);
    ApplyCipherSettings(s.settings);
    s.config = TConfig::read(s.settings, s.paths.userPath);
    s.gpgInstalled = !QStandardPaths::findExecutable(u"gpg"_s).isEmpty();
    return s;
}

int RunUnattended(const TStartup &start, TRunHost &host, TExtFtp &ftp)
{
    // With "continue" nobody is there to close a box before the run.
    const auto report = [&](const QString &text) {
        if (start.cmd.waitPrompt)
            host.errorBox(text);
        else
            host.logOnlyError(text);
    };
    CopyTask task;
    ResolveTaskName(task, start.cmd.taskName);
    const TaskLoadResult loaded = LoadTask(task, readVersion);
    for (const QString &error : loaded.errors)
        report(error);
    if (!loaded.loaded) {
        report(tx("File not found:") + u' ' + start.cmd.taskName);
        return kExitTaskNotFound;
    }

    TRunOptions options;
    options.copyFiles = start.cmd.copyFiles;
    options.waitPrompt = start.cmd.waitPrompt;
    options.append = start.cmd.append;
    options.gpgInstalled = start.gpgInstalled;
    options.settingsFile = start.paths.iniName;
    TReleaseRun run(task, host, options);
    run.setPublishingPhase([&ftp](TReleaseRun &r) { RunPublishingPhase(r, ftp); });
    const bool result = run.RunTask();
    return result && !run.errorReported() ? kExitSuccess : kExitRunFailed;
}

std::optional<int> HandleInformationOptions(const TStartup &start)
{
    if (start.cmd.help) {
        TConsoleHost::printOut(UsageText());
        return kExitSuccess;
    }
    if (start.cmd.version) {
        TConsoleHost::printOut(QString::fromLatin1(kProgramName) + u' ' + QString::fromLatin1(kProgramVersion));
        return kExitSuccess;
    }
    for (const QString &option : start.cmd.unknownOptions)
        TConsoleHost::printError(tx("Unknown option:") + u' ' + option);
    // Nobody is there to notice a typo such as -tset, which would publish
    // for real what was meant as a trial.
    if (start.cmd.force && !start.cmd.unknownOptions.isEmpty()) {
        TConsoleHost::printError(tx("Nothing was done: an unattended run does not start with an unknown option "
                                    "(see relayon -help)."));
        return kExitUsage;
    }
    return std::nullopt;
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
    if (cmd.help || cmd.version || !DisplayAvailable())
        return TFrontEnd::Console;
    if (cmd.force && !cmd.taskName.isEmpty() && !InteractiveDisplay())
        return TFrontEnd::Console;
    return TFrontEnd::Window;
}

int RunProgram(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TStartup start = TStartup::prepare(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (const std::optional<int> code = HandleInformationOptions(start))
        return *code;
    if (!obtainKeyPassword(start.certs))
        return kExitRunFailed;
    if (start.cmd.force && !start.cmd.taskName.isEmpty()) {
        TConsoleHost host;
        TExtFtp ftp(QString(), start.certs.rootCertFile, start.certs.certFile, start.certs.keyFile,
                    start.certs.sslPassword);
        ftp.setLogname(start.paths.commLogName());
        return RunUnattended(start, host, ftp);
    }
    if (start.cmd.force) {
        TConsoleHost::printError(tx("File not found:") + u' ');
        return kExitTaskNotFound;
    }
    TConsoleHost::printError(tx("No window can be shown here. Run a task unattended with -force, "
                                "for example: relayon -force -continue task.rlt"));
    return kExitTaskNotFound;
}

} // namespace relayon
