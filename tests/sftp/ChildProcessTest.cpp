// ssh and whatever it starts (a ProxyCommand, an askpass) end with the
// transport, and with the program when it is killed.

#include "sftp/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::sftp;

namespace {

// Gone, or a zombie that only its new parent has yet to reap.
bool HasEnded(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

bool EndsSoon(pid_t pid)
{
    QDeadlineTimer deadline(5000);
    while (!HasEnded(pid) && !deadline.hasExpired())
        ::usleep(10000);
    return HasEnded(pid);
}

bool IsSleeping(const QByteArray &cmdline)
{
    char text[16] = {};
    const int fd = ::open(cmdline.constData(), O_RDONLY);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    return n > 0 && std::strcmp(text, "/bin/sleep") == 0;
}

pid_t ReadPid(int fd)
{
    QByteArray text;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        text.append(c);
    return pid_t(text.toInt());
}

TEST(ChildProcessTest, StopEndsWhatTheChildStarted)
{
    const QString sh = QStandardPaths::findExecutable(u"sh"_s);
    ASSERT_FALSE(sh.isEmpty());
    TChildProcess child;
    ASSERT_EQ(child.start(sh, {u"-c"_s, u"sleep 60 & echo $!; wait"_s}, {}), QString());
    const pid_t grandchild = ReadPid(child.outputFd());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(child.isRunning());
    child.stop();
    EXPECT_FALSE(child.isRunning());
    EXPECT_TRUE(EndsSoon(grandchild));
}

TEST(ChildProcessTest, AKilledProgramTakesItsChildAlong)
{
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Stands in for the program: starts a child, tells its pid, dies.
        ::close(pids[0]);
        TChildProcess child;
        if (!child.start(u"/bin/sleep"_s, {u"60"_s}, {}).isEmpty())
            ::_exit(1);
        // Only once the child runs the program is its own guard out of the way.
        const QByteArray cmdline = "/proc/" + QByteArray::number(child.pid()) + "/cmdline";
        for (int i = 0; i < 500 && !IsSleeping(cmdline); ++i)
            ::usleep(10000);
        const QByteArray line = QByteArray::number(child.pid()) + '\n';
        if (::write(pids[1], line.constData(), size_t(line.size())) != line.size())
            ::_exit(1);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(pids[1]);
    const pid_t child = ReadPid(pids[0]);
    ::close(pids[0]);
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(EndsSoon(child));
}

} // namespace
