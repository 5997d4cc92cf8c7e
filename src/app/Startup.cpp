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

enum ExitCode { kSuccess = 0, kTaskNotFound = 1, kRunFailed = 2 };

bool readVersion(const QString &file, QString &version)
{
    return platform::ReadFileVersion(file, version);
}

// Unattended: load the task named on the command line, run it, and tell by
// the exit code whether the release reached every target.
int runUnattended(const TStartup &start)
{
    TConsoleHost host;
    CopyTask task;
    ResolveTaskName(task, start.cmd.taskName);
    const TaskLoadResult loaded = LoadTask(task, readVersion);
    if (!loaded.loaded) {
        for (const QString &error : loaded.errors)
            TConsoleHost::printError(error);
        TConsoleHost::printError(tx("File not found:") + u' ' + start.cmd.taskName);
        return kTaskNotFound;
    }
    for (const QString &error : loaded.errors)
        TConsoleHost::printError(error);

    TRunOptions options;
    options.copyFiles = start.cmd.copyFiles;
    options.waitPrompt = start.cmd.waitPrompt;
    options.append = start.cmd.append;
    options.gpgInstalled = start.gpgInstalled;
    options.settingsFile = start.paths.iniName;
    TExtFtp ftp(QString(), start.certs.rootCertFile, start.certs.certFile, start.certs.keyFile,
                start.certs.sslPassword);
    TReleaseRun run(task, host, options);
    run.setPublishingPhase([&ftp](TReleaseRun &r) { RunPublishingPhase(r, ftp); });
    const bool result = run.RunTask();
    return result && !run.errorReported() ? kSuccess : kRunFailed;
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
    crypt::CipherSettings::configure(cipher);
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
    s.language = ChooseLanguage(s.cmd, s.paths, QDir::currentPath());
    s.certs = TCertFiles::read(s.paths.appPath, s.paths.programDir);
    const TIniFile settings = ReadSettingsFile(s.paths.iniName);
    ApplyCipherSettings(settings);
    s.config = TConfig::read(settings, s.paths.userPath);
    s.gpgInstalled = !QStandardPaths::findExecutable(u"gpg"_s).isEmpty();
    return s;
}

int RunProgram(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TStartup start = TStartup::prepare(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (start.cmd.help) {
        TConsoleHost::printOut(UsageText());
        return kSuccess;
    }
    if (start.cmd.version) {
        TConsoleHost::printOut(QString::fromLatin1(kProgramName) + u' ' + QString::fromLatin1(kProgramVersion));
        return kSuccess;
    }
    for (const QString &option : start.cmd.unknownOptions)
        TConsoleHost::printError(tx("Unknown option:") + u' ' + option);
    if (!obtainKeyPassword(start.certs))
        return kRunFailed;
    if (start.cmd.force && !start.cmd.taskName.isEmpty())
        return runUnattended(start);
    if (start.cmd.force) {
        TConsoleHost::printError(tx("File not found:") + u' ');
        return kTaskNotFound;
    }
    TConsoleHost::printError(tx("No window can be shown here. Run a task unattended with -force, "
                                "for example: relayon -force -continue task.rlt"));
    return kTaskNotFound;
}

} // namespace relayon
