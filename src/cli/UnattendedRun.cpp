#include "cli/UnattendedRun.h"

#include "ProgramVersion.h"
#include "base/ConsoleText.h"
#include "base/SafeFormat.h"
#include "cli/ConsoleHost.h"
#include "cli/TaskCheckRun.h"
#include "engine/PublishingPhase.h"
#include "engine/ReleaseRun.h"
#include "engine/RunReport.h"
#include "ftp/ExtFtp.h"
#include "platform/Translate.h"
#include "platform/VersionInfo.h"
#include "tasks/TaskFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

bool readVersion(const QString &file, QString &version)
{
    return platform::ReadFileVersion(file, version);
}

// The key of the client certificate is needed before anything connects.
// Empty when it was given; else the exit code.
std::optional<int> obtainKeyPassword(TCertFiles &certs)
{
    if (!certs.needsPassword())
        return std::nullopt;
    if (isatty(STDIN_FILENO) != 1) {
        PrintError(tx("The password of the private key is needed, but there is no terminal to ask on."));
        return kExitRunFailed;
    }
    PrintOut(tx("Secure FTP connection"));
    const std::optional<QByteArray> password =
        ReadHiddenLine(tx("Enter the password to read the private key\r\nrequired to establish the SSL connection!"));
    if (!password)
        return kExitCancelled;
    certs.sslPassword = *password;
    return std::nullopt;
}

// A report that cannot be written fails the run: a CI job that reads it
// must not take its absence for success.
int writeReport(const QString &fileName, const TRunReport &report, TRunHost &host)
{
    if (fileName.isEmpty())
        return report.exitCode;
    QString error;
    if (WriteProgramReport(fileName, report, error))
        return report.exitCode;
    host.logOnlyError(SafeFormat(tx("Cannot write the run report \"%s\": %s"), {fileName, error}));
    return report.exitCode == kExitSuccess ? kExitRunFailed : report.exitCode;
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
    const QString callerFolder = QDir::currentPath(); // ResolveTaskName moves to the task's folder
    CopyTask task;
    ResolveTaskName(task, start.cmd.taskName);
    const TaskLoadResult loaded = LoadTask(task, readVersion);
    for (const QString &error : loaded.errors)
        report(error);
    if (!loaded.loaded) {
        const QString notFound = tx("File not found:") + u' ' + start.cmd.taskName;
        report(notFound);
        TRunReport unread;
        unread.taskFile = task.TaskName.isEmpty() ? start.cmd.taskName : task.TaskName;
        unread.errors = loaded.errors;
        unread.errors << notFound;
        unread.exitCode = kExitTaskNotFound;
        return writeReport(ReportFileName(start.cmd.reportFile, task), unread, host);
    }
    if (const std::optional<int> refused = RefuseFaultyTask(start, task, host))
        return *refused;

    TRunOptions options;
    options.copyFiles = start.cmd.copyFiles;
    options.probeWrite = start.cmd.probeWrite;
    options.waitPrompt = start.cmd.waitPrompt;
    options.append = start.cmd.append;
    options.gpgInstalled = start.gpgInstalled;
    options.settingsFile = start.paths.iniName;
    options.logFile = start.cmd.logFile.isEmpty() ? QString() : QDir(callerFolder).absoluteFilePath(start.cmd.logFile);
    options.expectVersion = start.cmd.expectVersion.isEmpty() ? qEnvironmentVariable("RELAYON_EXPECT_VERSION")
                                                              : start.cmd.expectVersion;
    options.skipUnchanged = start.cmd.skipUnchanged;
    TReleaseRun run(task, host, options);
    run.setPublishingPhase([&ftp](TReleaseRun &r) { RunPublishingPhase(r, ftp); });
    const bool result = run.RunTask();
    return writeReport(ReportFileName(start.cmd.reportFile, task), ReportOf(run, RunExitCode(run, result)), host);
}

bool WriteProgramReport(const QString &fileName, TRunReport report, QString &error)
{
    report.program = QString::fromLatin1(kProgramName);
    report.programVersion = QString::fromLatin1(kProgramVersion);
    return WriteRunReport(fileName, report, error);
}

int RunExitCode(const TReleaseRun &run, bool result)
{
    if (run.cancelled())
        return kExitCancelled;
    return result && !run.errorReported() ? kExitSuccess : kExitRunFailed;
}

QString ReportFileName(const QString &option, const CopyTask &task)
{
    const QString name = option.isEmpty() ? task.ReportFile : option;
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    // The command line's name is the caller's; the task's lies beside the task.
    return option.isEmpty() ? QDir(task.TaskPath).filePath(name) : QFileInfo(name).absoluteFilePath();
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
    for (const QString &option : start.cmd.missingValues)
        PrintError(SafeFormat(tx("The option %s needs a value, e.g. %s:VALUE"), {option, option}));
    // Nobody is there to notice a typo such as -tset, which would publish
    // for real what was meant as a trial.
    if (start.cmd.force && start.cmd.hasUsageErrors()) {
        PrintError(tx("Nothing was done: an unattended run does not start with an unknown option "
                                    "(see relayon -help)."));
        return kExitUsage;
    }
    return std::nullopt;
}

int RunProgram(int argc, char *argv[], TWindowless why)
{
    QCoreApplication app(argc, argv);
    TStartup start = TStartup::prepare(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (const std::optional<int> code = HandleInformationOptions(start))
        return *code;
    if (start.cmd.check)
        return RunTaskCheck(start);
    if (const std::optional<int> code = obtainKeyPassword(start.certs))
        return *code;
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
    if (why == TWindowless::NoWindowBuiltIn) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        PrintError(SafeFormat(tx("%s has no window. Run a task unattended with -force, "
                                 "for example: %s -force -continue task.rlt"),
                              {name, name}));
        return kExitTaskNotFound;
    }
    PrintError(tx("No window can be shown here. Run a task unattended with -force, "
                                "for example: relayon -force -continue task.rlt"));
    return kExitTaskNotFound;
}

} // namespace relayon
