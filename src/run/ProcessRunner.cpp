/*
 * Runs a program to its end, gathers its output as lines and folds the outcome into one number. A
 * failed start gives a plain errno value, while a crash or a non-zero exit code below 65536 is
 * added to kProcessExitFlag.
 */
#include "run/ProcessRunner.h"

#include "platform/CodePage.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Works out the reason afterwards from the state of the file; EIO covers what that does not
// explain, such as a bad working directory.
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
    // "a\nb\n" splits into "a", "b" and an empty rest, which is no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

quint32 RunProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QStringList &output, const std::function<void()> &idle)
{
    output.clear();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return startErrorCode(program);

    // Decoded only once complete, as a multi-byte character may be split between two reads.
    QByteArray collected;
    while (!process.waitForFinished(100)) {
        collected += process.readAll();
        if (idle)
            idle();
        // The wait also returns false for a process that has already ended, for instance during
        // idle(); without this check the loop would go on forever.
        if (process.state() == QProcess::NotRunning)
            break;
    }
    collected += process.readAll();
    output = splitLines(collected);

    if (process.exitStatus() == QProcess::CrashExit)
        return kProcessExitFlag + 255;
    const int code = process.exitCode();
    if (code == 0 || code >= 65536)
        return 0;
    return kProcessExitFlag + quint32(code);
}

} // namespace relayon
