#include "tasks/TaskFile.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::WriteFileOrFail;
using relayon::test::ProcessResult;
using relayon::test::RelayonProcess;

namespace {

// A server that takes connections and never says a word: a run that
// reaches it waits until it is cancelled.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 in the address lets the system pick a free one, and getsockname reads it back. If
        // a step fails m_port stays 0, which the test checks before use. The system completes
        // connections for a listening socket without accept(), so a client connects and then waits
        // for a greeting.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    // The destructor closes m_fd, so a copy would close the same descriptor twice.
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class ExitCodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = m_dir.path();
        QDir().mkpath(root + u"/build"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
        WriteFileOrFail(root + u"/build/MyAppSetup.exe"_s, QByteArray(100000, 'S'));
        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
        task.TargetDirs = {{root + u"/out"_s, false}};
        taskFile = root + u"/myapp.rlt"_s;
    }

    // The program reads the file and not this object, so a change to task counts only once it is
    // saved.
    void saveTask()
    {
        QString error;
        ASSERT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
    }

    // An FTP target on `port` of this machine, logging in without a stored
    // password.
    void publishToPort(quint16 port)
    {
        // A second call adds another server, but the target list below is replaced, so the run
        // uses the newest one, found by its ID.
        TFtpSettings &server = task.addServer();
        server.FtpPar.Host = u"127.0.0.1"_s;
        server.FtpPar.Port = port;
        server.FtpPar.Username = u"user"_s;
        server.FtpPar.ConnTimeout = 60000;
        task.FtpTargets = {{{server.ID, QString()}, false}};
    }

    // Runs the task unattended and presses Ctrl+C once `seen` is on
    // standard output.
    int interruptWhenShown(const QByteArray &seen)
    {
        QProcess p;
        p.setProcessEnvironment(relayon.environment());
        p.start(QStringLiteral(RELAYON_BINARY), {u"-force"_s, u"-continue"_s, taskFile});
        EXPECT_TRUE(p.waitForStarted());
        QByteArray out;
        // Waits up to about 30 seconds in steps of 100 ms. The output is collected because the
        // text may arrive split over two reads. If it does not come the interrupt is still sent,
        // so the child is not left waiting.
        for (int i = 0; i < 300 && !out.contains(seen); ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains(seen)) << out.toStdString();
        ::kill(pid_t(p.processId()), SIGINT);
        EXPECT_TRUE(p.waitForFinished(30000));
        // Death by the signal itself gives -1, so it cannot pass for an orderly stop with code 3.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs the task on a terminal and answers the password prompt with
    // end of input (Ctrl+D), as a user who declines it.
    int declinePasswordPrompt()
    {
        // pty.fork gives the program a terminal of its own, without which it could not ask. The
        // pause lets the prompt begin reading before byte 4, which means end of input on an empty
        // terminal line. Clearing seen keeps one prompt from being answered twice.
        static const char script[] = R"(
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
seen, deadline = b'', time.time() + 60
while time.time() < deadline:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if b'requires a password' in seen:
        time.sleep(0.3)
        os.write(fd, b'\x04')
        seen = b''
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
)";
        QProcess p;
        p.setProcessEnvironment(relayon.environment());
        p.start(u"python3"_s, {u"-c"_s, QString::fromLatin1(script), QStringLiteral(RELAYON_BINARY), u"-force"_s,
                               u"-continue"_s, taskFile});
        // Longer than the script's own 60 seconds, so the script normally gives up first.
        EXPECT_TRUE(p.waitForFinished(90000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QString root;
    QString taskFile;
    CopyTask task;
    RelayonProcess relayon;
};

} // namespace

// Callers (CI scripts) branch on the code: each one as a real run or
// command line produces it.
TEST_F(ExitCodes, EachCodeFromARealRunOrCommandLine)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    struct Case {
        const char *what;
        int expected;
        std::function<int()> produce;
    };
    const auto runWith = [this](const QStringList &options) {
        return relayon.run(QStringList{u"-force"_s, u"-continue"_s} + options + QStringList{taskFile}).exitCode;
    };
    const Case cases[] = {
        {"a complete release", 0, [&] { return runWith({}); }},
        {"no such task file", 1,
         [&] { return relayon.run({u"-force"_s, u"-continue"_s, root + u"/none.rlt"_s}).exitCode; }},
        {"a task file that cannot be read", 1,
         [&] {
             QDir().mkpath(root + u"/folder.rlt"_s);
             return relayon.run({u"-force"_s, u"-continue"_s, root + u"/folder.rlt"_s}).exitCode;
         }},
        {"a target that fails", 2,
         [&] {
             WriteFileOrFail(root + u"/blocker"_s, "a file, not a folder");
             task.TargetDirs.push_back({root + u"/blocker/sub"_s, false});
             saveTask();
             const int code = runWith({});
             task.TargetDirs.pop_back();
             saveTask();
             return code;
         }},
        {"Ctrl+C while a server keeps the run waiting", 3,
         [&] {
             publishToPort(silent.port());
             task.FtpServers.back().FtpPar.Password = "given";
             saveTask();
             return interruptWhenShown("Connecting to FTP server");
         }},
        // The prompt comes once the server asks for the password.
        {"a password prompt declined", 3,
         [&] {
             relayon::test::FtpTestServer ftp;
             EXPECT_TRUE(ftp.isRunning()) << ftp.errorString().toStdString();
             publishToPort(ftp.port());
             saveTask();
             return declinePasswordPrompt();
         }},
        {"an unknown option", 64, [&] { return runWith({u"-tset"_s}); }},
        {"an option without its value", 64, [&] { return runWith({u"-report"_s}); }},
    };
    saveTask();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.produce(), c.expected);
    }
}
