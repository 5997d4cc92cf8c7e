#include "base/ProcessRunner.h"

#include "base/ChildEnvironment.h"
#include "platform/CodePage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

quint32 startErrorCode(const QString &program)
{
    const QString found = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo::exists(found))
        return ENOENT;
    return QFileInfo(found).isExecutable() ? EIO : EACCES;
}

QStringList splitLines(const QByteArray &bytes)
{
    QString text = platform::decodeSystem(bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const TProcessOptions &options)
{
    output.clear();
    if (options.standardOutput)
        options.standardOutput->clear();
    QProcess process;
    process.setProcessChannelMode(options.standardOutput ? QProcess::SeparateChannels : QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setProcessEnvironment(ChildProcessEnvironment());
    // A child must not outlive a run that is killed: gpg would go on
    // writing into the release folder while the next run starts.
    // A parent that died before the request was made is never signalled.
    process.setChildProcessModifier([parent = ::getpid()] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return startErrorCode(program);
    // The input is small (a key password at most) and fits the pipe, so
    // the child never waits on it while we wait on the child.
    if (!options.input.isEmpty())
        process.write(options.input);
    process.closeWriteChannel();

    QElapsedTimer running;
    running.start();
    QByteArray collected;
    const auto collect = [&] {
        if (!options.standardOutput) {
            collected += process.readAll();
            return;
        }
        *options.standardOutput += process.readAllStandardOutput();
        collected += process.readAllStandardError();
    };
    quint32 ended = 0;
    while (!process.waitForFinished(100)) {
        collect();
        if (options.idle)
            options.idle();
        if (process.state() == QProcess::NotRunning)
            break;
        if (options.stop && options.stop())
            ended = kProcessStopped;
        else if (options.deadlineMs > 0 && running.elapsed() >= options.deadlineMs)
            ended = kProcessTimedOut;
        if (ended) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    collect();
    output = splitLines(collected);
    if (ended)
        return ended;

    if (process.exitStatus() == QProcess::CrashExit)
        return kProcessExitFlag + 255;
    const int code = process.exitCode();
    if (code == 0 || code >= 65536)
        return 0;
    return kProcessExitFlag + quint32(code);
}

quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const std::function<void()> &idle)
{
    TProcessOptions options;
    options.idle = idle;
    return RunProcess(program, arguments, workingDir, output, options);
}

} // namespace relayon
