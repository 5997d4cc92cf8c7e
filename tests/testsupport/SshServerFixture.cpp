#include "testsupport/SshServerFixture.h"
#include "testsupport/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;

} // namespace

SshServerFixture::SshServerFixture(bool passwordLogin)
    : m_passwordLogin(passwordLogin)
{
}

SshServerFixture::~SshServerFixture()
{
    stop();
}

bool SshServerFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString SshServerFixture::host() const
{
    return u"127.0.0.1"_s;
}

QString SshServerFixture::clientKeyPath() const
{
    return m_dir.filePath(u"client_key"_s);
}

QString SshServerFixture::hostKeyType() const
{
    return m_hostKeyLine.section(u' ', 0, 0);
}

QString SshServerFixture::knownHostsLine() const
{
    return u"[%1]:%2 %3"_s.arg(host()).arg(m_port).arg(m_hostKeyLine);
}

QString SshServerFixture::knownHostsPath() const
{
    return m_dir.filePath(u"known_hosts"_s);
}

SshKnownHosts SshServerFixture::knownHosts() const
{
    return SshKnownHosts::make(host(), m_port, m_hostKeyLine);
}

SshEndpoint SshServerFixture::endpoint() const
{
    return {.host = host(), .port = m_port, .user = user(), .clientKeyPath = clientKeyPath(),
            .knownHostsLine = knownHostsLine()};
}

QString SshServerFixture::dataDir() const
{
    return m_dir.filePath(u"data"_s);
}

void SshServerFixture::fail(const QString &message, bool unavailable)
{
    m_error = message;
    m_unavailable = unavailable;
    m_port = 0;
}

bool SshServerFixture::prepareFolders()
{
    if (!m_dir.isValid()) {
        fail(u"no temporary folder: "_s + m_dir.errorString());
        return false;
    }
    if (!QFile::setPermissions(m_dir.path(), ssh::kTraversable | QFileDevice::WriteOwner)
        || !QDir(m_dir.path()).mkpath(u"data"_s)) {
        fail(u"cannot make the server's folders in "_s + m_dir.path());
        return false;
    }
    return true;
}

bool SshServerFixture::takeHostKey(const QString &publicKeyPath)
{
    m_hostKeyLine = ssh::PublicKeyLine(publicKeyPath);
    m_hostKeyFingerprint = ssh::Fingerprint(publicKeyPath);
    if (m_hostKeyLine.isEmpty() || m_hostKeyFingerprint.isEmpty()) {
        fail(u"ssh-keygen cannot read the host key "_s + publicKeyPath);
        return false;
    }
    return true;
}

bool SshServerFixture::makePassword(QString &crypted)
{
    m_password = ssh::RandomPassword();
    const ssh::ToolResult hash = ssh::RunTool(u"openssl"_s, {u"passwd"_s, u"-6"_s, u"-stdin"_s}, m_password + '\n');
    if (!hash.ok) {
        fail(ssh::ToolFailure(u"openssl passwd"_s, hash));
        return false;
    }
    // "*" matches no password at all.
    crypted = m_passwordLogin ? QString::fromUtf8(hash.output).trimmed() : u"*"_s;
    return true;
}

bool SshServerFixture::launchAndWait(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment, const QString &outputPath)
{
    // A fresh log for each attempt, so that it tells whether this one got the port.
    QFile::remove(outputPath);
    if (!WriteFile(knownHostsPath(), knownHostsLine().toUtf8() + '\n', ssh::kReadable)) {
        fail(u"cannot write "_s + knownHostsPath());
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(outputPath, QIODevice::Append);
    m_process->setStandardErrorFile(outputPath, QIODevice::Append);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        fail(program + u" cannot be started: "_s + m_process->errorString(), true);
        m_process.reset();
        return false;
    }
    // Neither server says when it listens: a connection it takes (and drops
    // before the log-in) tells. One that lost the port ends.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (m_process->state() == QProcess::Running && !ssh::Accepts(m_port) && !deadline.hasExpired())
        m_process->waitForFinished(50);
    if (m_process->state() != QProcess::Running || deadline.hasExpired())
        stop();
    return true;
}

void SshServerFixture::stop()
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
