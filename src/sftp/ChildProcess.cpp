#include "sftp/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr int kGraceMs = 500;
constexpr int kPollMs = 10;

// The child's input and output are socket pairs, as OpenSSH's own sftp
// starts ssh: with a pipe, every 32 KiB ssh takes out wakes the writer for
// the next 32 KiB and both contend for the pipe's lock, which cost a
// quarter more time on a large upload. Its error output stays a pipe.
struct TStream {
    TUniqueFd read;
    TUniqueFd write;
    bool open(bool socket)
    {
        int fds[2];
        const int result = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC);
        if (result != 0)
            return false;
        read = TUniqueFd(fds[0]);
        write = TUniqueFd(fds[1]);
        return true;
    }
};

std::vector<char *> Pointers(QList<QByteArray> &strings)
{
    std::vector<char *> pointers;
    for (QByteArray &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void RunChild(pid_t parent, int in, int out, int err, const char *program, char *const argv[],
                           char *const envp[], const sigset_t &noneBlocked)
{
    ::setpgid(0, 0);
    // The thread that forked may hold signals back; ssh must get our TERM.
    ::sigprocmask(SIG_SETMASK, &noneBlocked, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program, argv, envp);
    ::_exit(127);
}

} // namespace

QString TChildProcess::start(const QString &program, const QStringList &arguments,
                             const QList<QByteArray> &environment)
{
    TStream in, out, err;
    if (!in.open(true) || !out.open(true) || !err.open(false))
        return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> argStrings = {path};
    for (const QString &argument : arguments)
        argStrings.append(argument.toLocal8Bit());
    QList<QByteArray> envStrings = environment;
    const std::vector<char *> argv = Pointers(argStrings);
    const std::vector<char *> envp = Pointers(envStrings);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (pid == 0)
        RunChild(parent, in.read.get(), out.write.get(), err.write.get(), path.constData(), argv.data(), envp.data(),
                 noneBlocked);
    // Also here, so that a stop right after the start reaches the group.
    ::setpgid(pid, pid);
    m_pid = pid;
    m_exitCode = -1;
    m_input = std::move(in.write);
    m_output = std::move(out.read);
    m_error = std::move(err.read);
    ::fcntl(m_error.get(), F_SETFL, ::fcntl(m_error.get(), F_GETFL) | O_NONBLOCK);
    return {};
}

// The child stays a zombie until stop(), so that its process group cannot
// be taken by another process before the group is killed.
bool TChildProcess::hasEnded(int wait)
{
    if (m_pid <= 0)
        return true;
    if (m_exitCode >= 0)
        return true;
    siginfo_t info{};
    int result = 0;
    do
        result = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | wait);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return true;
    if (info.si_pid != m_pid)
        return false;
    m_exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

bool TChildProcess::isRunning()
{
    return !hasEnded(WNOHANG);
}

void TChildProcess::stop()
{
    m_input.close();
    m_output.close();
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        for (int waited = 0; waited < kGraceMs && !hasEnded(WNOHANG); waited += kPollMs)
            ::usleep(kPollMs * 1000);
        // Whatever of the group is left (an askpass, a proxy) goes too.
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    m_error.close();
}

} // namespace relayon::sftp
