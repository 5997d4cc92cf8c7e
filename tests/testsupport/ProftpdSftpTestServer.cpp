#include "testsupport/ProftpdSftpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kLogin = u"relayon"_s;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kPortAttempts = 5;

QString Binary()
{
    return FtpTestServer::proftpdDir() + u"/usr/sbin/proftpd"_s;
}

QString Modules()
{
    return FtpTestServer::proftpdDir() + u"/usr/lib/proftpd"_s;
}

QByteArray RandomPassword()
{
    QByteArray bytes(18, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate());
    // No ':' or line end, which would break the password file apart.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString AccountName(uid_t uid)
{
    const passwd *account = ::getpwuid(uid);
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString GroupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

} // namespace

ProftpdSftpTestServer::ProftpdSftpTestServer(ProftpdSftpServerOptions options)
    : m_options(options)
{
    start();
}

ProftpdSftpTestServer::~ProftpdSftpTestServer()
{
    stop();
}

bool ProftpdSftpTestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString ProftpdSftpTestServer::host() const
{
    return u"127.0.0.1"_s;
}

QString ProftpdSftpTestServer::user() const
{
    return kLogin;
}

QString ProftpdSftpTestServer::clientKeyPath() const
{
    return m_dir.filePath(u"client_key"_s);
}

QString ProftpdSftpTestServer::hostKeyType() const
{
    return m_hostKeyLine.section(u' ', 0, 0);
}

QString ProftpdSftpTestServer::knownHostsLine() const
{
    return u"[%1]:%2 %3"_s.arg(host()).arg(m_port).arg(m_hostKeyLine);
}

QString ProftpdSftpTestServer::knownHostsPath() const
{
    return m_dir.filePath(u"known_hosts"_s);
}

SshKnownHosts ProftpdSftpTestServer::knownHosts() const
{
    return SshKnownHosts::make(host(), m_port, m_hostKeyLine);
}

SshEndpoint ProftpdSftpTestServer::endpoint() const
{
    return {.host = host(), .port = m_port, .user = user(), .clientKeyPath = clientKeyPath(),
            .knownHostsLine = knownHostsLine()};
}

QString ProftpdSftpTestServer::dataDir() const
{
    return m_dir.filePath(u"data"_s);
}

QString ProftpdSftpTestServer::log() const
{
    return QString::fromUtf8(ssh::ReadFile(m_dir.filePath(u"proftpd.out"_s))
                             + ssh::ReadFile(m_dir.filePath(u"proftpd.log"_s)));
}

void ProftpdSftpTestServer::fail(const QString &message, bool unavailable)
{
    m_error = message;
    m_unavailable = unavailable;
    m_port = 0;
}

void ProftpdSftpTestServer::start()
{
    if (!QFileInfo(Binary()).isExecutable() || !QFileInfo::exists(Modules() + u"/mod_sftp.so"_s))
        return fail(u"ProFTPD with mod_sftp is not unpacked in %1 (make deps, or tests/servers/fetch_proftpd.sh %1)"_s
                        .arg(FtpTestServer::proftpdDir()),
                    true);
    if (!prepare())
        return;
    for (int attempt = 0; attempt < kPortAttempts && !isRunning(); ++attempt) {
        m_port = ssh::FreeLoopbackPort();
        if (m_port == 0)
            return fail(u"no free loopback port"_s);
        if (!launch())
            return;
    }
    if (!isRunning())
        fail(u"ProFTPD did not start listening:\n"_s + log());
}

bool ProftpdSftpTestServer::prepare()
{
    if (!m_dir.isValid()) {
        fail(u"no temporary folder: "_s + m_dir.errorString());
        return false;
    }
    // The sessions' user passes through to the data folder.
    if (!QFile::setPermissions(m_dir.path(), ssh::kTraversable | QFileDevice::WriteOwner)
        || !QDir(m_dir.path()).mkpath(u"data"_s)) {
        fail(u"cannot make the server's folders in "_s + m_dir.path());
        return false;
    }
    return prepareAccount() && makeKeys();
}

bool ProftpdSftpTestServer::prepareAccount()
{
    m_uid = ::geteuid();
    m_gid = ::getegid();
    if (ssh::IsRoot()) {
        const passwd *account = ssh::EnsureSystemUser()
                                    ? ::getpwnam(QFile::encodeName(ssh::SystemUser()).constData())
                                    : nullptr;
        if (!account) {
            fail(u"cannot make the system user "_s + ssh::SystemUser());
            return false;
        }
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
        if (::chown(QFile::encodeName(dataDir()).constData(), m_uid, m_gid) != 0) {
            fail(u"cannot give "_s + dataDir() + u" to "_s + ssh::SystemUser());
            return false;
        }
    }
    m_password = RandomPassword();
    const ssh::ToolResult hash = ssh::RunTool(u"openssl"_s, {u"passwd"_s, u"-6"_s, u"-stdin"_s}, m_password + '\n');
    const QString crypted = m_options.passwordLogin ? QString::fromUtf8(hash.output).trimmed() : u"*"_s;
    const QByteArray users = u"%1:%2:%3:%4::%5:/bin/false\n"_s.arg(kLogin, crypted).arg(m_uid).arg(m_gid)
                                 .arg(dataDir()).toUtf8();
    const QByteArray groups = u"relayon:x:%1:\n"_s.arg(m_gid).toUtf8();
    // ProFTPD refuses password files that others can read.
    if (!hash.ok || !ssh::WriteFile(m_dir.filePath(u"passwd"_s), users, ssh::kPrivate)
        || !ssh::WriteFile(m_dir.filePath(u"group"_s), groups, ssh::kPrivate)) {
        fail(u"cannot write the password file: "_s + QString::fromUtf8(hash.output));
        return false;
    }
    return true;
}

bool ProftpdSftpTestServer::makeKeys()
{
    const QString hostKey = m_dir.filePath(u"host_key"_s);
    // mod_sftp reads RSA and ECDSA keys as PEM, Ed25519 ones in OpenSSH's format.
    QStringList keygen = {u"-q"_s, u"-t"_s, ssh::KeyTypeName(m_options.hostKeyType), u"-N"_s, u""_s,
                          u"-C"_s, u"relayon-test"_s, u"-f"_s, hostKey};
    if (m_options.hostKeyType != SshKeyType::Ed25519)
        keygen << u"-m"_s << u"PEM"_s;
    ssh::ToolResult step = ssh::RunTool(u"ssh-keygen"_s, keygen);
    if (step.ok)
        step = ssh::MakeKey(clientKeyPath(), m_options.clientKeyType);
    // mod_sftp reads authorized keys in the RFC 4716 form.
    const ssh::ToolResult exported = step.ok ? ssh::RunTool(u"ssh-keygen"_s, {u"-e"_s, u"-f"_s, clientKeyPath() + u".pub"_s})
                                             : step;
    if (!exported.ok || !ssh::WriteFile(m_dir.filePath(u"authorized_keys"_s), exported.output, ssh::kReadable)) {
        fail(ssh::ToolFailure(u"ssh-keygen"_s, exported), exported.missing);
        return false;
    }
    m_hostKeyLine = ssh::PublicKeyLine(hostKey + u".pub"_s);
    m_hostKeyFingerprint = ssh::Fingerprint(hostKey + u".pub"_s);
    if (m_hostKeyLine.isEmpty() || m_hostKeyFingerprint.isEmpty()) {
        fail(u"ssh-keygen cannot read "_s + hostKey + u".pub"_s);
        return false;
    }
    return true;
}

bool ProftpdSftpTestServer::writeConfig() const
{
    const QString log = m_dir.filePath(u"proftpd.log"_s);
    const QStringList lines = {
        u"ServerType standalone"_s,
        u"ServerName \"Relayon test SFTP server\""_s,
        u"SocketBindTight on"_s,
        u"DefaultAddress "_s + host(),
        u"UseIPv6 off"_s,
        u"Port %1"_s.arg(m_port),
        u"PidFile "_s + m_dir.filePath(u"proftpd.pid"_s),
        u"ScoreboardFile "_s + m_dir.filePath(u"proftpd.scoreboard"_s),
        u"DelayTable none"_s,
        // Its own control socket, so that servers of tests running side by
        // side do not meet there.
        u"ControlsEngine off"_s,
        u"ControlsSocket "_s + m_dir.filePath(u"proftpd.sock"_s),
        u"WtmpLog off"_s,
        u"UseReverseDNS off"_s,
        u"TransferLog none"_s,
        u"SystemLog "_s + log,
        u"AuthOrder mod_auth_file.c"_s,
        u"AuthUserFile "_s + m_dir.filePath(u"passwd"_s),
        u"AuthGroupFile "_s + m_dir.filePath(u"group"_s),
        u"RequireValidShell off"_s,
        u"UseFtpUsers off"_s,
        u"AllowOverwrite on"_s,
        u"Umask 022"_s,
        u"MaxLoginAttempts 100"_s,
        u"User "_s + AccountName(m_uid),
        u"Group "_s + GroupName(m_gid),
        u"ModulePath "_s + Modules(),
        u"LoadModule mod_sftp.c"_s,
        u"SFTPEngine on"_s,
        u"SFTPLog "_s + log,
        u"SFTPHostKey "_s + m_dir.filePath(u"host_key"_s),
        u"SFTPAuthorizedUserKeys file:"_s + m_dir.filePath(u"authorized_keys"_s),
        u"SFTPAuthMethods publickey"_s + (m_options.passwordLogin ? u" password"_s : QString()),
    };
    return ssh::WriteFile(m_dir.filePath(u"proftpd.conf"_s), lines.join(u'\n').toUtf8() + '\n', ssh::kPrivate)
           && ssh::WriteFile(knownHostsPath(), knownHostsLine().toUtf8() + '\n', ssh::kReadable);
}

// The libraries of the unpacked packages this machine lacks.
QProcessEnvironment ProftpdSftpTestServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList libraries;
    for (const QString &base : {u"/usr/lib"_s, u"/lib"_s}) {
        const QDir dir(FtpTestServer::proftpdDir() + base);
        for (const QString &multiarch : dir.entryList({u"*-linux-gnu"_s}, QDir::Dirs))
            libraries << dir.filePath(multiarch);
    }
    if (env.contains(u"LD_LIBRARY_PATH"_s))
        libraries << env.value(u"LD_LIBRARY_PATH"_s);
    env.insert(u"LD_LIBRARY_PATH"_s, libraries.join(u':'));
    // The sanitizers of a test build must not reach into the server.
    env.remove(u"LD_PRELOAD"_s);
    return env;
}

// False only when ProFTPD cannot be started at all; a port lost to someone
// else leaves isRunning() false for the caller to try another.
bool ProftpdSftpTestServer::launch()
{
    // Each attempt's log alone tells whether it got the port.
    QFile::remove(m_dir.filePath(u"proftpd.log"_s));
    QFile::remove(m_dir.filePath(u"proftpd.out"_s));
    if (!writeConfig()) {
        fail(u"cannot write the configuration in "_s + m_dir.path());
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(m_dir.filePath(u"proftpd.out"_s), QIODevice::Append);
    m_process->setStandardErrorFile(m_dir.filePath(u"proftpd.out"_s), QIODevice::Append);
    m_process->start(Binary(), {u"--nodaemon"_s, u"--config"_s, m_dir.filePath(u"proftpd.conf"_s)});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        fail(Binary() + u" cannot be started: "_s + m_process->errorString(), true);
        m_process.reset();
        return false;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (m_process->state() == QProcess::Running && !ssh::Accepts(m_port) && !deadline.hasExpired())
        m_process->waitForFinished(50);
    if (m_process->state() != QProcess::Running || deadline.hasExpired())
        stop();
    return true;
}

void ProftpdSftpTestServer::stop()
{
    if (!m_process)
        return;
    const auto pid = pid_t(m_process->processId());
    if (m_process->state() != QProcess::NotRunning && pid > 0)
        ssh::KillTree(pid);
    m_process->waitForFinished(kStopTimeoutMs);
    m_process.reset();
}

} // namespace relayon::test
