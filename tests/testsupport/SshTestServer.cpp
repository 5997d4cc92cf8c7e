#include "testsupport/SshTestServer.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

using ssh::KillTree;
using ssh::RunTool;
using ssh::ToolFailure;
using ssh::ToolResult;
using ssh::IsRoot;
using ssh::kPrivate;
using ssh::kReadable;

const QString kSshd = u"/usr/sbin/sshd"_s; // sshd re-executes itself and wants an absolute path
const QString kKeygen = u"ssh-keygen"_s;
const QString kAgent = u"ssh-agent"_s;
const QString kSftpServer = u"/usr/lib/openssh/sftp-server"_s; // internal-sftp's twin, which lists the requests
const QString kSystemUser = ssh::SystemUser();
// Root-only; shared by the fixtures of all test programs running at once.
const QString kLoginStateDir = u"/run/relayon-sftp"_s;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kPortAttempts = 5;

// A lock taken on the file lasts as long as the descriptor is open. O_CLOEXEC keeps it out of the
// tools and the sshd started later, which could otherwise hold the lock on past the fixture.
ScriptedFd OpenLockFile(const QString &path)
{
    return ScriptedFd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

} // namespace

SshTestServer::SshTestServer(SshServerOptions options)
    : m_options(std::move(options))
{
    start();
}

SshTestServer::~SshTestServer()
{
    stop();
    if (!m_loginLock.valid())
        return;
    // The last fixture leaves the system user without a password that
    // works ("*" matches none, and unlike "!" does not lock key logins).
    const ScriptedFd mutex = OpenLockFile(kLoginStateDir + u"/mutex"_s);
    // LOCK_EX without waiting is granted only when no other fixture holds its shared lock on the
    // users file. The mutex, which prepareLogin() takes too, comes first, since changing a flock
    // from shared to exclusive is not one atomic step.
    if (mutex.valid() && ::flock(mutex.get(), LOCK_EX) == 0
        && ::flock(m_loginLock.get(), LOCK_EX | LOCK_NB) == 0) {
        RunTool(u"usermod"_s, {u"-p"_s, u"*"_s, kSystemUser});
        QFile::remove(kLoginStateDir + u"/password"_s);
    }
}

bool SshTestServer::isRunning() const
{
    // fail() sets the port to 0, so a failed server counts as not running whatever its process
    // does.
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString SshTestServer::host() const
{
    return u"127.0.0.1"_s;
}

QString SshTestServer::clientKeyPath() const
{
    return m_dir.filePath(u"client_key"_s);
}

QString SshTestServer::hostKeyFingerprint() const
{
    return m_hostKeyFingerprint;
}

QString SshTestServer::knownHostsLine() const
{
    return u"[%1]:%2 %3"_s.arg(host()).arg(m_port).arg(m_hostKeyLine);
}

QString SshTestServer::hostKeyType() const
{
    return m_hostKeyLine.section(u' ', 0, 0);
}

QString SshTestServer::hostPublicKey() const
{
    return m_hostKeyLine;
}

SshKnownHosts SshTestServer::knownHosts() const
{
    return SshKnownHosts::make(host(), m_port, m_hostKeyLine, m_hostCaLine);
}

QString SshTestServer::hostCaKey() const
{
    return m_hostCaLine;
}

QString SshTestServer::hostCertificatePath() const
{
    return m_options.hostCertificate ? m_dir.filePath(u"host_key-cert.pub"_s) : QString();
}

QString SshTestServer::userCaKey() const
{
    return ssh::PublicKeyLine(m_dir.filePath(u"user_ca.pub"_s));
}

QString SshTestServer::userCertificateKeyPath() const
{
    return m_dir.filePath(u"cert_login_key"_s);
}

QString SshTestServer::userCertificatePath() const
{
    return m_dir.filePath(u"cert_login_key-cert.pub"_s);
}

QString SshTestServer::knownHostsPath() const
{
    return m_dir.filePath(u"known_hosts"_s);
}

SshEndpoint SshTestServer::endpoint() const
{
    return {.host = host(), .port = m_port, .user = m_user, .clientKeyPath = clientKeyPath(),
            .knownHostsLine = knownHostsLine()};
}

QString SshTestServer::dataDir() const
{
    return m_dir.filePath(u"data"_s);
}

QString SshTestServer::log() const
{
    return QString::fromUtf8(ReadFile(m_dir.filePath(u"sshd.log"_s)));
}

void SshTestServer::fail(const QString &message, bool unavailable)
{
    m_error = message;
    m_unavailable = unavailable;
    m_port = 0;
}

void SshTestServer::start()
{
    if (!QFileInfo(kSshd).isExecutable())
        return fail(kSshd + u" is missing (Debian package openssh-server)"_s, true);
    if (!prepare())
        return;
    // Each try takes a new port, since launch() returns true with no server running when another
    // program took the port first.
    for (int attempt = 0; attempt < kPortAttempts && !isRunning(); ++attempt) {
        m_port = FreeLoopbackPort();
        if (m_port == 0)
            return fail(u"no free loopback port"_s);
        if (!launch())
            return;
    }
    if (!isRunning())
        fail(u"sshd did not start listening:\n"_s + log());
}

bool SshTestServer::prepare()
{
    if (!m_dir.isValid()) {
        fail(u"no temporary folder: "_s + m_dir.errorString());
        return false;
    }
    // The login user reads the authorized keys and writes the data folder.
    const auto traversable = kReadable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(m_dir.path(), traversable | QFileDevice::WriteOwner)
        || !QDir(m_dir.path()).mkpath(u"data"_s)) {
        fail(u"cannot make the server's folders in "_s + m_dir.path());
        return false;
    }
    // Privilege separation needs this folder when sshd starts as root.
    if (IsRoot() && !QDir().mkpath(u"/run/sshd"_s)) {
        fail(u"cannot make /run/sshd"_s);
        return false;
    }
    return checkDeniedRequests() && prepareLogin() && makeHostKey() && makeClientKey();
}

bool SshTestServer::checkDeniedRequests()
{
    if (m_options.deniedSftpRequests.isEmpty())
        return true;
    const ToolResult known = RunTool(kSftpServer, {u"-Q"_s, u"requests"_s});
    const QStringList names = QString::fromUtf8(known.output).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &name : m_options.deniedSftpRequests)
        if (!known.ok || !names.contains(name)) {
            fail(u"internal-sftp knows no request \"%1\" to deny (sftp-server -Q requests: %2)"_s
                     .arg(name, names.join(u' ')));
            return false;
        }
    return true;
}

bool SshTestServer::prepareLogin()
{
    if (!IsRoot()) {
        m_user = ssh::CurrentUserName();
        return true;
    }
    if (!ssh::EnsureSystemUser()) {
        fail(u"cannot make the system user "_s + kSystemUser);
        return false;
    }
    const passwd *account = ::getpwnam(QFile::encodeName(kSystemUser).constData());
    if (!account || ::chown(QFile::encodeName(dataDir()).constData(), account->pw_uid, account->pw_gid) != 0) {
        fail(u"cannot give "_s + dataDir() + u" to "_s + kSystemUser);
        return false;
    }
    m_user = kSystemUser;
    // Test programs run side by side and share the user: the first one in
    // sets a fresh password, the others use it until the last one leaves.
    // Key logins need it too: sshd turns away an account whose password is
    // locked ("!"), as a new system user's is.
    if (!QDir().mkpath(kLoginStateDir) || !QFile::setPermissions(kLoginStateDir, kPrivate | QFileDevice::ExeOwner)) {
        fail(u"cannot make "_s + kLoginStateDir);
        return false;
    }
    const ScriptedFd mutex = OpenLockFile(kLoginStateDir + u"/mutex"_s);
    ScriptedFd users = OpenLockFile(kLoginStateDir + u"/users"_s);
    if (!mutex.valid() || !users.valid() || ::flock(mutex.get(), LOCK_EX) != 0) {
        fail(u"cannot lock the files in "_s + kLoginStateDir);
        return false;
    }
    const QString passwordFile = kLoginStateDir + u"/password"_s;
    if (::flock(users.get(), LOCK_EX | LOCK_NB) == 0) {
        const QByteArray password = ssh::RandomPassword();
        const ToolResult set = RunTool(u"chpasswd"_s, {}, kSystemUser.toUtf8() + ':' + password + '\n');
        if (!set.ok || !WriteFile(passwordFile, password, kPrivate)) {
            fail(ToolFailure(u"chpasswd"_s, set));
            return false;
        }
    }
    // Nobody else asks for the exclusive lock while this one holds the mutex.
    const QByteArray password = ReadFile(passwordFile);
    if (password.isEmpty() || ::flock(users.get(), LOCK_SH) != 0) {
        fail(u"no password for "_s + kSystemUser + u" in "_s + passwordFile);
        return false;
    }
    m_loginLock = std::move(users);
    if (m_options.passwordLogin)
        m_password = password;
    return true;
}

bool SshTestServer::makeHostKey()
{
    const QString key = m_dir.filePath(u"host_key"_s);
    const ToolResult made = ssh::MakeKey(key, m_options.hostKeyType);
    if (!made.ok) {
        fail(ToolFailure(kKeygen, made), made.missing);
        return false;
    }
    m_hostKeyFingerprint = ssh::Fingerprint(key + u".pub"_s);
    m_hostKeyLine = ssh::PublicKeyLine(key + u".pub"_s);
    if (m_hostKeyFingerprint.isEmpty() || m_hostKeyLine.isEmpty()) {
        fail(u"ssh-keygen cannot read "_s + key + u".pub"_s);
        return false;
    }
    return makeHostCertificate();
}

// A CA of its own for each host key, so that a CA line from before
// restartWithNewHostKey() vouches for nothing afterwards either.
bool SshTestServer::makeHostCertificate()
{
    m_hostCaLine.clear();
    if (!m_options.hostCertificate)
        return true;
    const QString ca = m_dir.filePath(u"host_ca"_s);
    ToolResult step = ssh::MakeKey(ca, SshKeyType::Ed25519);
    // ssh compares the principals with the name it connects to, without the port.
    if (step.ok)
        step = RunTool(kKeygen, {u"-q"_s, u"-s"_s, ca, u"-h"_s, u"-I"_s, u"relayon-test-host"_s, u"-n"_s, host(),
                                 m_dir.filePath(u"host_key.pub"_s)});
    m_hostCaLine = ssh::PublicKeyLine(ca + u".pub"_s);
    if (!step.ok || m_hostCaLine.isEmpty()) {
        fail(ToolFailure(kKeygen, step));
        return false;
    }
    return true;
}

bool SshTestServer::makeClientKey()
{
    const ToolResult made = ssh::MakeKey(clientKeyPath(), m_options.clientKeyType, m_options.clientKeyPassphrase);
    if (!made.ok) {
        fail(ToolFailure(kKeygen, made), made.missing);
        return false;
    }
    if (!WriteFile(m_dir.filePath(u"authorized_keys"_s), ReadFile(clientKeyPath() + u".pub"_s), kReadable)) {
        fail(u"cannot write the authorized keys"_s);
        return false;
    }
    return makeUserCertificate();
}

bool SshTestServer::makeUserCertificate()
{
    const QString ca = m_dir.filePath(u"user_ca"_s);
    ToolResult step = ssh::MakeKey(ca, SshKeyType::Ed25519);
    if (step.ok)
        step = ssh::MakeKey(userCertificateKeyPath(), SshKeyType::Ed25519);
    if (step.ok)
        step = RunTool(kKeygen, {u"-q"_s, u"-s"_s, ca, u"-I"_s, u"relayon-test-user"_s, u"-n"_s, m_user,
                                 userCertificateKeyPath() + u".pub"_s});
    if (!step.ok) {
        fail(ToolFailure(kKeygen, step), step.missing);
        return false;
    }
    return true;
}

QStringList SshTestServer::algorithmLines() const
{
    QStringList lines;
    if (m_options.algorithms == SshAlgorithms::ChachaOnly)
        lines << u"Ciphers chacha20-poly1305@openssh.com"_s
              << u"MACs hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com"_s
              << u"KexAlgorithms curve25519-sha256,curve25519-sha256@libssh.org"_s;
    if (m_options.hostKeyType == SshKeyType::Rsa)
        lines << u"HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256,"
                 "rsa-sha2-512-cert-v01@openssh.com,rsa-sha2-256-cert-v01@openssh.com"_s;
    return lines;
}

bool SshTestServer::writeConfig() const
{
    QStringList lines = {
        u"Port %1"_s.arg(m_port),
        u"ListenAddress "_s + host(),
        u"HostKey "_s + m_dir.filePath(u"host_key"_s),
        u"PidFile "_s + m_dir.filePath(u"sshd.pid"_s),
        u"AuthorizedKeysFile "_s + m_dir.filePath(u"authorized_keys"_s),
        u"AllowUsers "_s + m_user,
        u"StrictModes no"_s,
        u"UsePAM no"_s,
        u"PubkeyAuthentication yes"_s,
        u"PasswordAuthentication "_s + (hasPasswordLogin() ? u"yes"_s : u"no"_s),
        u"KbdInteractiveAuthentication no"_s,
        u"PermitRootLogin no"_s,
        u"UseDNS no"_s,
        u"PrintMotd no"_s,
        u"LogLevel VERBOSE"_s,
        u"MaxStartups 50"_s,
        u"TrustedUserCAKeys "_s + m_dir.filePath(u"user_ca.pub"_s),
        u"AllowTcpForwarding yes"_s,
    };
    if (m_options.hostCertificate)
        lines << u"HostCertificate "_s + hostCertificatePath();
    lines << algorithmLines();
    QString subsystem = u"Subsystem sftp internal-sftp"_s;
    if (!m_options.deniedSftpRequests.isEmpty())
        subsystem += u" -P "_s + m_options.deniedSftpRequests.join(u',');
    lines << subsystem;
    const QByteArray text = lines.join(u'\n').toUtf8() + '\n';
    return WriteFile(m_dir.filePath(u"sshd_config"_s), text, kReadable)
           && WriteFile(knownHostsPath(), knownHostsLine().toUtf8() + '\n', kReadable);
}

// False only when sshd cannot be started at all; a port lost to someone
// else leaves isRunning() false for the caller to try another.
bool SshTestServer::launch()
{
    if (!writeConfig()) {
        fail(u"cannot write the configuration in "_s + m_dir.path());
        return false;
    }
    // A restarted sshd appends to the log, where the old one's lines stay.
    m_logStart = QFileInfo(m_dir.filePath(u"sshd.log"_s)).size();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(kSshd);
    // -D keeps sshd in the foreground, so that the process id is the listener's, which stop()
    // needs; -e sends its log to standard error and so to the file that waitUntilListening()
    // reads.
    m_process->setArguments({u"-D"_s, u"-e"_s, u"-f"_s, m_dir.filePath(u"sshd_config"_s)});
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(m_dir.filePath(u"sshd.log"_s), QIODevice::Append);
    m_process->setStandardErrorFile(m_dir.filePath(u"sshd.log"_s), QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        fail(kSshd + u" cannot be started: "_s + m_process->errorString(), true);
        m_process.reset();
        return false;
    }
    if (!waitUntilListening())
        stop();
    return true;
}

bool SshTestServer::waitUntilListening()
{
    // The closing dot matters: without it, port 4000 would match a line for port 40000. m_logStart
    // skips the lines of an earlier sshd, which may name the same port.
    const QByteArray listening = u"Server listening on %1 port %2."_s.arg(host()).arg(m_port).toUtf8();
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        const bool running = m_process->state() == QProcess::Running;
        if (ReadFile(m_dir.filePath(u"sshd.log"_s)).mid(m_logStart).contains(listening))
            return running;
        if (!running)
            return false;
        // Serves as the pause and also lets QProcess notice an exit, as no event loop runs
        // meanwhile to do it.
        m_process->waitForFinished(50);
    }
    return false;
}

// Changes the host key and keeps the port, the login and the client key. known_hosts is rewritten
// with the new key, so a test that wants a mismatch has to save knownHostsLine() before. Needs a
// server that has started, as the port is taken from it.
bool SshTestServer::restartWithNewHostKey()
{
    const quint16 port = m_port;
    stop();
    if (!makeHostKey())
        return false;
    // The old sshd's socket may take a moment to go.
    for (int attempt = 0; attempt < kPortAttempts && !isRunning(); ++attempt) {
        m_port = port;
        if (!launch())
            return false;
        if (!isRunning())
            QThread::msleep(200);
    }
    if (!isRunning())
        fail(u"sshd did not start again on port %1:\n"_s.arg(port) + log());
    return isRunning();
}

void SshTestServer::stop()
{
    if (!m_process)
        return;
    // The process id is 0 when nothing runs, and kill() with 0 would signal the test's own process
    // group.
    const auto pid = pid_t(m_process->processId());
    if (m_process->state() != QProcess::NotRunning && pid > 0)
        KillTree(pid);
    m_process->waitForFinished(kStopTimeoutMs);
    m_process.reset();
}

SshTestAgent::SshTestAgent(const QString &keyPath, const QByteArray &passphrase)
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // -D keeps the agent in the foreground as a child that can be ended here; -a fixes the socket
    // path, and the loop below takes the socket's appearance as the sign that the agent is ready.
    m_process->start(kAgent, {u"-D"_s, u"-a"_s, QString::fromLocal8Bit(socketPath())});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = kAgent + u" cannot be started: "_s + m_process->errorString();
        m_process.reset();
        return;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFileInfo::exists(QString::fromLocal8Bit(socketPath())) && m_process->state() == QProcess::Running
           && !deadline.hasExpired())
        m_process->waitForFinished(50);
    if (!isRunning() || !addKey(keyPath, passphrase)) {
        // addKey() sets m_error when it fails, so an empty one means that the agent itself did not
        // come up. With the process dropped below, isRunning() is false and the destructor has
        // nothing to end.
        if (m_error.isEmpty())
            m_error = kAgent + u" did not start: "_s + QString::fromUtf8(m_process->readAll());
        m_process->kill();
        m_process->waitForFinished(kStopTimeoutMs);
        m_process.reset();
    }
}

SshTestAgent::~SshTestAgent()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStopTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(kStopTimeoutMs);
    }
}

bool SshTestAgent::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running
           && QFileInfo::exists(QString::fromLocal8Bit(socketPath()));
}

QByteArray SshTestAgent::socketPath() const
{
    return QFile::encodeName(m_dir.filePath(u"agent.sock"_s));
}

bool SshTestAgent::addKey(const QString &keyPath, const QByteArray &passphrase)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"SSH_AUTH_SOCK"_s, QString::fromLocal8Bit(socketPath()));
    if (!passphrase.isEmpty()) {
        const QString askPass = m_dir.filePath(u"askpass.sh"_s);
        if (!WriteAskPassScript(askPass, passphrase)) {
            m_error = u"cannot write "_s + askPass;
            return false;
        }
        env.insert(u"SSH_ASKPASS"_s, askPass);
        // "force" makes ssh-add ask the script even when a terminal is there. An unprotected key
        // raises no question, so the script is left out for an empty passphrase.
        env.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
    }
    const ToolResult added = RunTool(u"ssh-add"_s, {keyPath}, {}, env);
    if (!added.ok)
        m_error = ToolFailure(u"ssh-add"_s, added);
    return added.ok;
}

bool WriteAskPassScript(const QString &path, const QByteArray &answer)
{
    const QString answerPath = path + u".answer"_s;
    // The path goes between single quotes in the script, and a quote in it would end them early,
    // so such a path is refused.
    if (answerPath.contains(u'\''))
        return false;
    const QByteArray script = "#!/bin/sh\nexec cat '" + QFile::encodeName(answerPath) + "'\n";
    // The answer sits in a file of its own, so it needs no shell quoting whatever it holds; for
    // "askpass.sh" that file is "askpass.sh.answer".
    return WriteFile(answerPath, answer + '\n', kPrivate)
           && WriteFile(path, script, kPrivate | QFileDevice::ExeOwner);
}

} // namespace relayon::test
