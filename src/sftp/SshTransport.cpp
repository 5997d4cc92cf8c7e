#include "sftp/SshTransport.h"

#include "base/ChildEnvironment.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "sftp/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>


using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr int kPollMs = 50;
constexpr int kMaxKeptLines = 200;
constexpr int kMaxProbes = 6;
constexpr int kExtraLoginMs = 10000;
// Logged by ssh at LogLevel VERBOSE once the server accepted the login.
const QString kLoggedIn = u"Authenticated to "_s;
const QString kPinnedFile = u"known_hosts"_s;
const QString kProbeFile = u"probed_known_hosts"_s;
const QString kSocketFile = u"askpass.sock"_s;

bool IsOurVariable(const char *entry)
{
    static const char *const names[] = {"SSH_ASKPASS=", "SSH_ASKPASS_REQUIRE=", "RELAYON_ASKPASS_SOCKET=",
                                        "RELAYON_ASKPASS_TOKEN="};
    for (const char *name : names) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    }
    return false;
}

QString ProgramOfThisProcess()
{
    return QFileInfo(u"/proc/self/exe"_s).symLinkTarget();
}

// The algorithms that offer keys of `type`, to be left out of the next probe.
QString AlgorithmsOf(const QString &type)
{
    if (type == u"ssh-rsa"_s)
        return u"rsa-sha2-*,ssh-rsa*"_s;
    return type + u'*';
}

// "Enter passphrase for key '/home/me/.ssh/id':", with "~" expanded.
bool PromptNamesKey(const QString &prompt, const QString &keyFile)
{
    if (keyFile.isEmpty())
        return false;
    const QString tail = keyFile.startsWith(u"~/"_s) ? keyFile.mid(1) : keyFile;
    return prompt.contains(u'\'' + keyFile + u'\'') || prompt.contains(tail + u'\'');
}

// ssh appends the key it learned; a line is read only once it is whole.
bool HoldsWholeLine(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 0 && file.readAll().endsWith('\n');
}

int LoginTimeoutMs(const TSshEndpoint &endpoint)
{
    return 2 * qMax(endpoint.connectTimeoutMs, 1000) + kExtraLoginMs;
}

} // namespace

TSshTransport::TSshTransport(TSshEndpoint endpoint, TSshTransportHooks hooks, TSshTransportOptions options)
    : m_endpoint(std::move(endpoint)), m_hooks(std::move(hooks)), m_options(std::move(options))
{
}

TSshTransport::~TSshTransport()
{
    stop();
}

void TSshTransport::stop()
{
    m_ssh.stop();
}

bool TSshTransport::cancelled() const
{
    return m_hooks.cancelled && m_hooks.cancelled();
}

void TSshTransport::log(const QString &line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
}

TSshDiagnosis TSshTransport::setupFailed(const QString &detail) const
{
    TSshDiagnosis diagnosis;
    diagnosis.failure = TSshFailure::SetupFailed;
    diagnosis.detail = detail;
    return diagnosis;
}

TSshDiagnosis TSshTransport::connect()
{
    stop();
    m_errorLines.clear();
    m_pendingError.clear();
    m_errorOpen = true;
    m_prompted.clear();
    m_passwordGiven = m_passphraseGiven = false;
    if (TSshDiagnosis failed = prepare(); !failed.ok())
        return failed;
    TSshFiles files = m_options.files;
    if (!m_endpoint.pinnedHostKey.isEmpty()) {
        if (TSshDiagnosis failed = pinHostKey(); !failed.ok())
            return failed;
        files.userKnownHosts = m_folder->filePath(kPinnedFile);
        files.onlyUserKnownHosts = true;
    }
    const QStringList arguments = SshSftpArguments(m_endpoint, files);
    log(u"ssh "_s + arguments.join(u' '));
    if (const QString error = m_ssh.start(m_sshPath, arguments, environment()); !error.isEmpty())
        return setupFailed(SafeFormat(tx("ssh could not be started: %s"), {error}));
    TSshDiagnosis result = waitForLogin();
    if (result.hostKeyFailure() && m_endpoint.pinnedHostKey.isEmpty())
        describeOfferedKey(result);
    if (!result.ok())
        stop();
    return result;
}

// Everything is checked before anything is made: a refused field leaves
// neither a process nor a file behind.
TSshDiagnosis TSshTransport::prepare()
{
    if (const QString problem = SshEndpointProblem(m_endpoint); !problem.isEmpty())
        return setupFailed(problem);
    for (const QString &file : {m_options.files.configFile, m_options.files.userKnownHosts}) {
        if (!file.isEmpty() && !SshFileOptionValue(file))
            return setupFailed(SafeFormat(tx("ssh cannot be given the file \"%s\"."), {file}));
    }
    m_sshPath = m_options.sshProgram.contains(u'/') ? m_options.sshProgram
                                                    : QStandardPaths::findExecutable(m_options.sshProgram);
    if (m_sshPath.isEmpty() || !QFileInfo(m_sshPath).isExecutable())
        return setupFailed(tx("OpenSSH's ssh was not found on PATH (Debian package openssh-client)."));
    if (!m_folder) {
        auto folder = std::make_unique<TPrivateFolder>();
        if (!folder->isValid())
            return setupFailed(SafeFormat(tx("No private folder could be made for ssh: %s"), {folder->errorString()}));
        // Our own files are named in -o values, which must take them whole.
        if (!SshFileOptionValue(folder->filePath(kPinnedFile)))
            return setupFailed(SafeFormat(tx("ssh cannot be given the file \"%s\"."), {folder->filePath(kPinnedFile)}));
        auto askPass = std::make_unique<TAskPassServer>(folder->filePath(kSocketFile));
        if (!askPass->isValid())
            return setupFailed(SafeFormat(tx("No private folder could be made for ssh: %s"), {askPass->errorString()}));
        m_folder = std::move(folder);
        m_askPass = std::move(askPass);
    }
    return {};
}

QList<QByteArray> TSshTransport::environment() const
{
    QList<QByteArray> entries;
    for (const QByteArray &entry : ChildEnvironmentEntries()) {
        if (!IsOurVariable(entry.constData()))
            entries.append(entry);
    }
    const QString askPass = m_options.askPassProgram.isEmpty() ? ProgramOfThisProcess() : m_options.askPassProgram;
    entries.append("SSH_ASKPASS=" + QFile::encodeName(askPass));
    entries.append("SSH_ASKPASS_REQUIRE=force");
    entries.append(QByteArray(kAskPassSocketVariable) + '=' + QFile::encodeName(m_askPass->socketPath()));
    entries.append(QByteArray(kAskPassTokenVariable) + '=' + m_askPass->token());
    return entries;
}

// Splits what arrived into lines; false once the pipe is at its end.
bool TSshTransport::readErrorLines(int fd, QByteArray &pending, QStringList *into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            break;
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromLocal8Bit(pending.left(end)).remove(u'\r');
            pending.remove(0, end + 1);
            if (into)
                into->append(line);
        }
    }
    if (!pending.isEmpty() && into)
        into->append(QString::fromLocal8Bit(pending).remove(u'\r'));
    pending.clear();
    return false;
}

void TSshTransport::readLog()
{
    if (m_ssh.errorFd() < 0 || !m_errorOpen)
        return;
    QStringList lines;
    m_errorOpen = readErrorLines(m_ssh.errorFd(), m_pendingError, &lines);
    for (const QString &line : std::as_const(lines))
        log(line);
    m_errorLines += lines;
    if (m_errorLines.size() > kMaxKeptLines)
        m_errorLines.remove(0, m_errorLines.size() - kMaxKeptLines);
}

TSshDiagnosis TSshTransport::diagnosis()
{
    QDeadlineTimer deadline(1000);
    while (m_ssh.isRunning() && !deadline.hasExpired())
        ::usleep(kPollMs * 1000);
    readLog();
    return DiagnoseSshOutput(m_errorLines);
}

std::optional<QByteArray> TSshTransport::answer(TAskPassKind kind, const QString &prompt)
{
    if (kind == TAskPassKind::Notice) {
        log(prompt);
        return QByteArray();
    }
    if (kind == TAskPassKind::Confirm)
        return std::nullopt;
    // A jump host's ssh asks whether to trust an unknown key; no one says yes
    // on the user's behalf, nor mistakes the question for a password prompt.
    if (prompt.contains(u"continue connecting"_s) || prompt.contains(u"(yes/no"_s)) {
        log(prompt);
        return std::nullopt;
    }
    // The same prompt again means ssh refused the answer before. Only a
    // person's answer is worth another try: a stored or declined one would
    // be refused again, and ssh would loop.
    if (const auto seen = m_prompted.find(prompt);
        seen != m_prompted.end() && (!seen->second.lastTyped || seen->second.typed >= kMaxSecretTries))
        return std::nullopt;
    TPromptAnswers &answers = m_prompted[prompt];
    const bool passphrase = prompt.contains(u"passphrase"_s, Qt::CaseInsensitive);
    bool &given = passphrase ? m_passphraseGiven : m_passwordGiven;
    const QByteArray &stored = passphrase ? m_endpoint.keyPassphrase : m_endpoint.password;
    // ssh_config may name more keys than the task's; its passphrase is for
    // its key. A PIN or a one-time code is never the stored password.
    const bool fits = passphrase ? PromptNamesKey(prompt, m_endpoint.keyFile)
                                 : prompt.contains(u"password"_s, Qt::CaseInsensitive);
    if (!stored.isEmpty() && !given && fits) {
        given = true;
        answers.lastTyped = false;
        return stored;
    }
    std::optional<QByteArray> typed =
        m_hooks.askSecret ? m_hooks.askSecret(prompt, answers.typed + 1) : std::nullopt;
    answers.lastTyped = typed.has_value();
    if (typed)
        ++answers.typed;
    return typed;
}

TSshDiagnosis TSshTransport::waitForLogin()
{
    QDeadlineTimer deadline(LoginTimeoutMs(m_endpoint));
    for (;;) {
        // A pipe at its end would wake poll at once, every time.
        pollfd fds[2] = {{m_errorOpen ? m_ssh.errorFd() : -1, POLLIN, 0}, {m_askPass->listenFd(), POLLIN, 0}};
        ::poll(fds, 2, kPollMs);
        const qsizetype before = m_errorLines.size();
        readLog();
        for (qsizetype i = before; i < m_errorLines.size(); ++i) {
            if (m_errorLines[i].startsWith(kLoggedIn))
                return {};
        }
        if (fds[1].revents & POLLIN) {
            m_askPass->serveOne([this](TAskPassKind kind, const QString &prompt) { return answer(kind, prompt); });
            // A person may have taken a while; the time is theirs, not the server's.
            deadline.setRemainingTime(LoginTimeoutMs(m_endpoint));
        }
        TSshDiagnosis ended;
        if (cancelled())
            ended.failure = TSshFailure::Cancelled;
        else if (deadline.hasExpired())
            ended.failure = TSshFailure::TimedOut;
        else if (!m_ssh.isRunning())
            return diagnosis();
        else
            continue;
        ended.lastLines = m_errorLines.mid(qMax<qsizetype>(0, m_errorLines.size() - 8));
        return ended;
    }
}

// ssh itself learns the server's key (checking that the server holds it)
// into an empty file of ours, and leaves before it logs in.
TSshDiagnosis TSshTransport::probeHostKey(const QStringList &excluded, QList<THostKey> &offered)
{
    offered.clear();
    const QString file = m_folder->filePath(kProbeFile);
    QFile::remove(file);
    TChildProcess probe;
    const QStringList arguments = SshProbeArguments(m_endpoint, m_options.files, file, excluded);
    log(u"ssh "_s + arguments.join(u' '));
    if (const QString error = probe.start(m_sshPath, arguments, environment()); !error.isEmpty())
        return setupFailed(SafeFormat(tx("ssh could not be started: %s"), {error}));
    probe.closeInput();
    QStringList lines;
    QByteArray pending;
    QDeadlineTimer deadline(LoginTimeoutMs(m_endpoint));
    while (probe.isRunning() && !HoldsWholeLine(file) && !cancelled() && !deadline.hasExpired()) {
        pollfd p{probe.errorFd(), POLLIN, 0};
        ::poll(&p, 1, kPollMs / 2);
        readErrorLines(probe.errorFd(), pending, &lines);
    }
    offered = ReadKnownHosts(file);
    const bool wasCancelled = cancelled();
    probe.stop();
    QFile::remove(file);
    if (!offered.isEmpty())
        return {};
    readErrorLines(probe.errorFd(), pending, &lines);
    for (const QString &line : std::as_const(lines))
        log(line);
    TSshDiagnosis failed = DiagnoseSshOutput(lines);
    if (wasCancelled)
        failed.failure = TSshFailure::Cancelled;
    return failed;
}

TSshDiagnosis TSshTransport::pinHostKey()
{
    QStringList excluded;
    std::optional<THostKey> firstOffered;
    for (int probe = 0; probe < kMaxProbes; ++probe) {
        QList<THostKey> offered;
        TSshDiagnosis probed = probeHostKey(excluded, offered);
        if (!probed.ok()) {
            // Each key type was tried; none was the pinned one.
            if (!firstOffered || probed.failure == TSshFailure::Cancelled)
                return probed;
            break;
        }
        for (const THostKey &key : std::as_const(offered)) {
            if (!SameFingerprint(key.fingerprint(), m_endpoint.pinnedHostKey))
                continue;
            if (const QString error = WriteKnownHosts(m_folder->filePath(kPinnedFile), {key}); !error.isEmpty())
                return setupFailed(SafeFormat(tx("The host key could not be written to a private known_hosts file: %s"), {error}));
            return {};
        }
        if (!firstOffered)
            firstOffered = offered.first();
        excluded << AlgorithmsOf(offered.first().type);
    }
    TSshDiagnosis refused;
    refused.failure = TSshFailure::HostKeyNotPinned;
    refused.keyType = firstOffered->typeName();
    refused.fingerprint = firstOffered->fingerprint();
    refused.knownHostsLine = firstOffered->line();
    return refused;
}

// ssh names the type of a key it does not know, but not its fingerprint.
void TSshTransport::describeOfferedKey(TSshDiagnosis &diagnosis)
{
    QList<THostKey> offered;
    if (!probeHostKey({}, offered).ok() || offered.isEmpty())
        return;
    diagnosis.keyType = offered.first().typeName();
    diagnosis.fingerprint = offered.first().fingerprint();
    diagnosis.knownHostsLine = offered.first().line();
}

} // namespace relayon::sftp
