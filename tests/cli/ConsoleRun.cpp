#include "cli/ConsoleRun.h"

#include "tasks/TaskFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

// Runs a program on a terminal of its own, sends it a signal once its
// output has shown the marker, prints what the terminal showed and ends
// with the program's exit code (99: the marker never came).
const char kOnTerminal[] = R"(
import os, pty, signal, sys, time
marker, number = sys.argv[1].encode(), int(sys.argv[2])
command = sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(command[0], command)
seen, sent, deadline = b'', False, time.time() + 120
while time.time() < deadline:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if number and not sent and marker in seen:
        time.sleep(0.3)
        os.kill(pid, number)
        signalled, sent = time.time(), True
_, status = os.waitpid(pid, 0)
if sent:
    sys.stderr.write('ended %.1f s after the signal\n' % (time.time() - signalled))
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status) if sent or not number else 99)
)";

} // namespace

std::string describe(const ProcessResult &r)
{
    const QString text =
        u"exit code "_s + QString::number(r.exitCode) + u"\n--- stdout\n"_s + r.out + u"--- stderr\n"_s + r.err;
    return text.toStdString();
}

void ConsoleRun::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    root = m_dir.path();
    QDir().mkpath(root + u"/build"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    writeAll(root + u"/build/MyAppSetup.exe"_s, QByteArray(200000, 'S'));
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
    task.TargetDirs = {{root + u"/out"_s, false}};
}

void ConsoleRun::saveTask()
{
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, taskFile(), &error)) << error.toStdString();
}

QJsonObject ConsoleRun::report() const
{
    return QJsonDocument::fromJson(readAll(reportFile())).object();
}

ProcessResult ConsoleRun::run(const QStringList &options)
{
    saveTask();
    return relayon.run(QStringList{u"-force"_s, u"-continue"_s, u"--report="_s + reportFile()} + options
                       + QStringList{taskFile()});
}

ProcessResult ConsoleRun::runOnTerminal(const QStringList &arguments, const QString &marker, int signal)
{
    QProcess p;
    p.setProcessEnvironment(relayon.environment());
    p.start(u"python3"_s, QStringList{u"-c"_s, QString::fromLatin1(kOnTerminal), marker, QString::number(signal),
                                      QStringLiteral(RELAYON_BINARY)}
                              + arguments);
    EXPECT_TRUE(p.waitForFinished(150000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r'),
            QString::fromUtf8(p.readAllStandardError())};
}

void ConsoleRun::writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ConsoleRun::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ConsoleRun::filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace relayon::test
