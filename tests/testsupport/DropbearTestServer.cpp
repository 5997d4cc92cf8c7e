#include "testsupport/DropbearTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kDropbear = u"/usr/sbin/dropbear"_s;
const QString kDropbearKey = u"dropbearkey"_s;
// Built into dropbear; Debian's openssh-sftp-server links it to OpenSSH's.
const QString kSftpServer = u"/usr/lib/sftp-server"_s;
const QString kLogin = u"relayon-dropbear"_s;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kPortAttempts = 5;

QString DropbearKeyType(SshKeyType type)
{
    switch (type) {
    case SshKeyType::Ed25519:
        return u"ed25519"_s;
    case SshKeyType::Rsa:
        return u"rsa"_s;
    case SshKeyType::Ecdsa:
        return u"ecdsa"_s;
    }
    return u"ed25519"_s;
}

QByteArray RandomPassword()
{
    QByteArray bytes(18, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate());
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

DropbearTestServer::DropbearTestServer(DropbearServerOptions options)
    : m_options(options)
{
    start();
}

DropbearTestServer::~DropbearTestServer()
{
    stop();
}

bool DropbearTestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString DropbearTestServer::host() const
{
    return u"127.0.0.1"_s;
}

QString DropbearTestServer::user() const
{
    return kLogin;
}

QString DropbearTestServer::clientKeyPath() const
{
    return m_dir.filePath(u"client_key"_s);
}

QString DropbearTestServer::hostKeyType() const
{
    return m_hostKeyLine.section(u' ', 0, 0);
}

QString DropbearTestServer::knownHostsLine() const
{
    return u"[%1]:%2 %3"_s.arg(host()).arg(m_port).arg(m_hostKeyLine);
}

QString DropbearTestServer::knownHostsPath() const
{
    return m_dir.filePath(u"known_hosts"_s);
}

SshKnownHosts DropbearTestServer::knownHosts() const
{
    return SshKnownHosts::make(host(), m_port, m_hostKeyLine);
}

SshEndpoint DropbearTestServer::endpoint() const
{
    return {.host = host(), .port = m_port, .user = user(), .clientKeyPath = clientKeyPath(),
            .knownHostsLine = knownHostsLine()};
}

QString DropbearTestServer::dataDir() const
{
    return m_dir.filePath(u"data"_s);
}

QString DropbearTestServer::log() const
{
    return QString::fromUtf8(ssh::ReadFile(m_dir.filePath(u"dropbear.log"_s)));
}

void DropbearTestServer::fail(const QString &message, bool unavailable)
{
    m_error = message;
    m_unavailable = unavailable;
    m_port = 0;
}

void DropbearTestServer::start()
{
    if (!QFileInfo(kDropbear).isExecutable())
        return fail(kDropbear + u" is missing (Debian package dropbear-bin)"_s, true);
    if (!QFileInfo(kSftpServer).isExecutable())
        return fail(kSftpServer + u" is missing (Debian package openssh-sftp-server)"_s, true);
    if (ssh::NssWrapperLibrary().isEmpty())
        return fail(u"nss_wrapper is missing (Debian package libnss-wrapper)"_s, true);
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
        fail(u"dropbear did not start listening:\n"_s + log());
}

bool DropbearTestServer::prepare()
{
    if (!m_dir.isValid()) {
        fail(u"no temporary folder: "_s + m_dir.errorString());
        return false;
    }
    // The sessions' user passes through to its home and the data folder.
    if (!QFile::setPermissions(m_dir.path(), ssh::kTraversable | QFileDevice::WriteOwner)
        || !QDir(m_dir.path()).mkpath(u"data"_s) || !QDir(m_dir.path()).mkpath(u"home/.ssh"_s)) {
        fail(u"cannot make the server's folders in "_s + m_dir.path());
        return false;
    }
    return makeHostKey() && prepareAccount();
}

bool DropbearTestServer::makeHostKey()
{
    const QString key = m_dir.filePath(u"host_key"_s);
    ssh::ToolResult step = ssh::RunTool(kDropbearKey, {u"-t"_s, DropbearKeyType(m_options.hostKeyType), u"-f"_s, key});
    if (step.ok)
        step = ssh::RunTool(kDropbearKey, {u"-y"_s, u"-f"_s, key});
    if (!step.ok) {
        fail(ssh::ToolFailure(kDropbearKey, step), step.missing);
        return false;
    }
    // "Public key portion is:", the key line, "Fingerprint: ..."
    for (const QByteArray &line : step.output.split('\n'))
        if (line.startsWith("ssh-") || line.startsWith("ecdsa-"))
            m_hostKeyLine = QString::fromUtf8(line).section(u' ', 0, 1);
    const QString publicKey = key + u".pub"_s;
    if (m_hostKeyLine.isEmpty() || !ssh::WriteFile(publicKey, m_hostKeyLine.toUtf8() + '\n', ssh::kReadable)
        || (m_hostKeyFingerprint = ssh::Fingerprint(publicKey)).isEmpty()) {
        fail(u"no public host key from "_s + kDropbearKey + u":\n"_s + QString::fromUtf8(step.output));
        return false;
    }
    return true;
}

// The account in nss_wrapper's passwd: uid, home, shell (dropbear wants one
// listed in /etc/shells) and the password's hash.
bool DropbearTestServer::prepareAccount()
{
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (ssh::IsRoot()) {
        const passwd *account = ssh::EnsureSystemUser()
                                    ? ::getpwnam(QFile::encodeName(ssh::SystemUser()).constData())
                                    : nullptr;
        if (!account) {
            fail(u"cannot make the system user "_s + ssh::SystemUser());
            return false;
        }
        uid = account->pw_uid;
        gid = account->pw_gid;
    }
    const ssh::ToolResult key = ssh::MakeKey(clientKeyPath(), m_options.clientKeyType);
    if (!key.ok) {
        fail(ssh::ToolFailure(u"ssh-keygen"_s, key), key.missing);
        return false;
    }
    m_password = RandomPassword();
    const ssh::ToolResult hash = ssh::RunTool(u"openssl"_s, {u"passwd"_s, u"-6"_s, u"-stdin"_s}, m_password + '\n');
    const QString home = m_dir.filePath(u"home"_s);
    const QString crypted = m_options.passwordLogin ? QString::fromUtf8(hash.output).trimmed() : u"*"_s;
    const QByteArray users = u"root:x:0:0:root:/root:/bin/sh\n%1:%2:%3:%4:relayon test:%5:/bin/sh\n"_s
                                 .arg(kLogin, crypted).arg(uid).arg(gid).arg(home).toUtf8();
    const QByteArray groups = u"root:x:0:\nrelayon:x:%1:\n"_s.arg(gid).toUtf8();
    const QString authorized = home + u"/.ssh/authorized_keys"_s;
    // Dropbear refuses keys in a home or ~/.ssh others may write to.
    const bool written = hash.ok && ssh::WriteFile(m_dir.filePath(u"passwd"_s), users, ssh::kReadable)
                         && ssh::WriteFile(m_dir.filePath(u"group"_s), groups, ssh::kReadable)
                         && ssh::WriteFile(authorized, ssh::ReadFile(clientKeyPath() + u".pub"_s), ssh::kPrivate)
                         && QFile::setPermissions(home + u"/.ssh"_s, ssh::kPrivate | QFileDevice::ExeOwner);
    if (!written) {
        fail(u"cannot write the account in "_s + m_dir.path() + u": "_s + QString::fromUtf8(hash.output));
        return false;
    }
    for (const QString &path : QStringList{home, home + u"/.ssh"_s, authorized, dataDir()})
        if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
            fail(u"cannot give "_s + path + u" to the login"_s);
            return false;
        }
    return true;
}

// False only when dropbear cannot be started at all; a port lost to someone
// else leaves isRunning() false for the caller to try another.
bool DropbearTestServer::launch()
{
    if (!ssh::WriteFile(knownHostsPath(), knownHostsLine().toUtf8() + '\n', ssh::kReadable)) {
        fail(u"cannot write "_s + knownHostsPath());
        return false;
    }
    QStringList arguments = {u"-F"_s, u"-E"_s, u"-p"_s, u"%1:%2"_s.arg(host()).arg(m_port),
                             u"-r"_s, m_dir.filePath(u"host_key"_s), u"-P"_s, m_dir.filePath(u"dropbear.pid"_s),
                             u"-w"_s, u"-j"_s, u"-k"_s};
    if (!m_options.passwordLogin)
        arguments << u"-s"_s;
    // Each attempt's log alone tells whether it got the port.
    QFile::remove(m_dir.filePath(u"dropbear.log"_s));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(ssh::NssWrapperEnvironment(m_dir.filePath(u"passwd"_s),
                                                                m_dir.filePath(u"group"_s)));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(m_dir.filePath(u"dropbear.log"_s), QIODevice::Append);
    m_process->setStandardErrorFile(m_dir.filePath(u"dropbear.log"_s), QIODevice::Append);
    m_process->start(kDropbear, arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        fail(kDropbear + u" cannot be started: "_s + m_process->errorString(), true);
        m_process.reset();
        return false;
    }
    // Dropbear does not say when it listens; a connection that dropbear
    // takes (and drops before the log-in) tells.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (m_process->state() == QProcess::Running && !ssh::Accepts(m_port) && !deadline.hasExpired())
        m_process->waitForFinished(50);
    // A dropbear that lost the port to another listener ends after saying so.
    if (m_process->state() != QProcess::Running || deadline.hasExpired() || log().contains(u"Failed listening"_s))
        stop();
    return true;
}

void DropbearTestServer::stop()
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
