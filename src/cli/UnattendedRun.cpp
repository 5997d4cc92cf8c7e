#include "cli/UnattendedRun.h"

#include "ProgramVersion.h"
#include "base/ConsoleText.h"
#include "cli/ConsoleHost.h"
#include "engine/PublishingPhase.h"
#include "engine/ReleaseRun.h"
#include "ftp/ExtFtp.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "tasks/TaskFile.h"

#include <QCoreApplication>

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
    PrintOut(tx("Secure FTP connection"));
    const std::optional<QByteArray> password =
        ReadHiddenLine(tx("Enter the password to read the private key\r\nrequired to establish the SSL connection!"));
    if (!password) {
        PrintError(tx("The password of the private key is needed, but there is no terminal to ask on."));
        return false;
    }
    certs.sslPassword = *password;
    return true;
}

} // namespace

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
    options.probeWrite = start.cmd.probeWrite;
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
        PrintOut(UsageText());
        return kExitSuccess;
    }
    if (start.cmd.version) {
        PrintOut(QString::fromLatin1(kProgramName) + u' ' + QString::fromLatin1(kProgramVersion));
        return kExitSuccess;
    }
    for (const QString &option : start.cmd.unknownOptions)
        PrintError(tx("Unknown option:") + u' ' + option);
    // Nobody is there to notice a typo such as -tset, which would publish
    // for real what was meant as a trial.
    if (start.cmd.force && !start.cmd.unknownOptions.isEmpty()) {
        PrintError(tx("Nothing was done: an unattended run does not start with an unknown option "
                                    "(see relayon -help)."));
        return kExitUsage;
    }
    return std::nullopt;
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
        PrintError(tx("File not found:") + u' ');
        return kExitTaskNotFound;
    }
    PrintError(tx("No window can be shown here. Run a task unattended with -force, "
                                "for example: relayon -force -continue task.rlt"));
    return kExitTaskNotFound;
}

} // namespace relayon
