#include "cli/UnattendedRun.h"

#include "ProgramVersion.h"
#include "base/CommLog.h"
#include "base/ConsoleText.h"
#include "base/SafeFormat.h"
#include "cli/ConsoleHost.h"
#include "cli/TaskCheckRun.h"
#include "engine/ReleaseRun.h"
#include "engine/RunReport.h"
#include "ftp/FtpRemoteTarget.h"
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

// Has the shape LoadTask takes as its callback for reading a file's version.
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
    // Without a terminal on standard input the password cannot be typed, so the run fails here
    // instead of waiting for input.
    if (isatty(STDIN_FILENO) != 1) {
        PrintError(tx("The password of the private key is needed, but there is no terminal to ask on."));
        return kExitRunFailed;
    }
    PrintOut(tx("Secure FTP connection"));
    const std::optional<QByteArray> password =
        ReadHiddenLine(tx("Enter the password to read the private key\r\nrequired to establish the SSL connection!"));
    if (!password)
        return kExitCancelled;
    // RunProgram builds the FTP object from these certificate settings afterwards, so the password
    // has to be stored before that.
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
    // Only a success is turned into a failure; a cancelled or failed run keeps its own, more
    // telling code.
    return report.exitCode == kExitSuccess ? kExitRunFailed : report.exitCode;
}

} // namespace

TPublishingSetup PublishingSetup(const TStartup &start, TCommLog &commLog)
{
    if (commLog.fileName().isEmpty())
        commLog.setFileName(start.paths.commLogName());
    TPublishingSetup setup;
    setup.certificates = {start.certs.rootCertFile, start.certs.certFile, start.certs.keyFile,
                          start.certs.sslPassword};
    setup.commLog = &commLog;
    return setup;
}

int RunUnattended(const TStartup &start, TRunHost &host, TCommLog &commLog)
{
    // Before anything else of the run touches the TLS library: a
    // configuration that breaks its start fails this first try, and the
    // run's FTP targets go without TLS for good.
    (void)FtpTlsUsable();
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
    options.logFile = start.cmd.logFile;
    options.expectVersion = start.cmd.expectVersion.isEmpty() ? qEnvironmentVariable("RELAYON_EXPECT_VERSION")
                                                              : start.cmd.expectVersion;
    options.skipUnchanged = start.cmd.skipUnchanged;
    TReleaseRun run(task, host, options);
    const TPublishingSetup setup = PublishingSetup(start, commLog);
    run.setPublishingPhase([&setup](TReleaseRun &r) { RunPublishingPhase(r, setup); });
    const bool result = run.RunTask();
    return writeReport(ReportFileName(start.cmd.reportFile, task), ReportOf(run, RunExitCode(run, result)), host);
}

bool WriteProgramReport(const QString &fileName, TRunReport report, QString &error)
{
    // The report was taken by value, so the program name and version are stamped on a copy and the
    // caller's report stays as it was.
    report.program = QString::fromLatin1(kProgramName);
    report.programVersion = QString::fromLatin1(kProgramVersion);
    return WriteRunReport(fileName, report, error);
}

int RunExitCode(const TReleaseRun &run, bool result)
{
    // Cancelling is tested first, so a cancelled run gives kExitCancelled whatever RunTask
    // returned or reported.
    if (run.cancelled())
        return kExitCancelled;
    // A run that went through to the end still counts as failed once an error was reported on the
    // way.
    return result && !run.errorReported() ? kExitSuccess : kExitRunFailed;
}

// With the task in /srv/tasks, its own entry out/report.json gives /srv/tasks/out/report.json. The
// same text given as the option is resolved against the current directory instead.
QString ReportFileName(const QString &option, const CopyTask &task)
{
    const QString name = option.isEmpty() ? task.ReportFile : option;
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    // The command line's name is the caller's (made absolute at the start);
    // the task's lies beside the task.
    return option.isEmpty() ? QDir(task.TaskPath).filePath(name) : QFileInfo(name).absoluteFilePath();
}

namespace {

// Why the command line cannot be followed, one line each.
QStringList usageErrors(const TCommandLine &cmd)
{
    QStringList errors;
    for (const QString &option : cmd.unknownOptions)
        errors << tx("Unknown option:") + u' ' + option;
    for (const QString &option : cmd.missingValues)
        errors << SafeFormat(tx("The option %s needs a value, e.g. %s:VALUE"), {option, option});
    if (cmd.informationWithRun())
        errors << tx("-help and -version only print their text; they cannot be given with -force or --check.");
    return errors;
}

// Nobody is there to notice a typo such as -tset, which would publish for
// real what was meant as a trial: nothing is done, and the report a CI job
// waits for says why.
int refuseCommandLine(const TCommandLine &cmd, QStringList errors)
{
    errors << tx("Nothing was done: an unattended run starts only from a command line without mistakes "
                 "(see relayon -help).");
    PrintError(errors.last());
    if (const QString fileName = ReportFileName(cmd.reportFile, CopyTask()); !fileName.isEmpty()) {
        TRunReport report;
        report.taskFile = cmd.taskName;
        report.errors = errors;
        report.exitCode = kExitUsage;
        if (QString error; !WriteProgramReport(fileName, report, error))
            PrintError(SafeFormat(tx("Cannot write the run report \"%s\": %s"), {fileName, error}));
    }
    return kExitUsage;
}

// -force without a task would otherwise wait for a window nobody asked for.
int refuseMissingTask(const TCommandLine &cmd)
{
    QStringList errors{tx("No task file was named: an unattended run needs one, for example: "
                          "relayon -force -continue task.rlt")};
    PrintError(errors.first());
    return refuseCommandLine(cmd, errors);
}

} // namespace

std::optional<int> HandleInformationOptions(const TStartup &start, bool hasWindow)
{
    const TCommandLine &cmd = start.cmd;
    const QStringList errors = usageErrors(cmd);
    for (const QString &error : errors)
        PrintError(error);
    // Checked before -help and -version print anything: beside a run they
    // are a mistake, not the answer.
    if ((cmd.force || cmd.check) && !errors.isEmpty())
        return refuseCommandLine(cmd, errors);
    if (cmd.help) {
        PrintOut(UsageText(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), hasWindow));
        return kExitSuccess;
    }
    if (cmd.version) {
        PrintOut(QString::fromLatin1(kProgramName) + u' ' + QString::fromLatin1(kProgramVersion));
        return kExitSuccess;
    }
    return std::nullopt;
}

int RunProgram(int argc, char *argv[], TWindowless why)
{
    QCoreApplication app(argc, argv);
    TStartup start = TStartup::prepare(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    if (const std::optional<int> code = HandleInformationOptions(start, why == TWindowless::NoDisplay))
        return *code;
    if (start.cmd.check)
        return RunTaskCheck(start);
    if (start.cmd.force && start.cmd.taskName.isEmpty())
        return refuseMissingTask(start.cmd);
    if (const std::optional<int> code = obtainKeyPassword(start.certs))
        return *code;
    if (start.cmd.force) {
        TConsoleHost host(start.cmd.verbosity);
        TCommLog commLog;
        return RunUnattended(start, host, commLog);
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
