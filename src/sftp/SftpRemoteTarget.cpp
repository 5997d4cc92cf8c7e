#include "sftp/SftpRemoteTarget.h"

#include "base/CommLog.h"
#include "base/ErrorCodes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "sftp/SshKeyFile.h"
#include "sftp/wire/SftpConstants.h"
#include "tasks/ServerSecrets.h"

#include <QFile>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using sftp::TSftpErrorKind;
using sftp::TSftpStatus;

namespace {

// Where a typed passphrase is kept for the run: by its key file.
QString keyEntry(const QString &keyFile)
{
    return u"key "_s + keyFile;
}

} // namespace

TSftpRemoteTarget::TSftpRemoteTarget(const TFtpParams &par, TRemoteTargetHooks hooks)
    : m_hooks(std::move(hooks)), m_par(par), m_kept(m_hooks.typed ? *m_hooks.typed : m_ownKept)
{
    if (m_hooks.commLog)
        m_hooks.commLog->setActive(m_par.WriteLog);
}

TSftpRemoteTarget::~TSftpRemoteTarget()
{
    disconnect();
}

QString TSftpRemoteTarget::address() const
{
    return m_par.Host + u':' + QString::number(m_par.Port);
}

TRemoteTargetInfo TSftpRemoteTarget::info() const
{
    return {m_par.Host,          address(), FtpServerUrl(m_par, true), tx("Connecting to SFTP server"),
            tx("Connection to SFTP server failed"), u"SFTP"_s};
}

void TSftpRemoteTarget::log(const QString &line) const
{
    if (m_hooks.commLog)
        m_hooks.commLog->status(line);
}

bool TSftpRemoteTarget::canAskPassword() const
{
    return m_hooks.canAskPassword ? m_hooks.canAskPassword() : bool(m_hooks.askPassword);
}

TRemoteStatus TSftpRemoteTarget::prepare()
{
    m_newlyTrusted.clear();
    const bool byPassword = m_par.SshAuth == TSshAuth::Password;
    const bool byKey = m_par.SshAuth == TSshAuth::KeyFile;
    const auto typedBefore = [this](QByteArray &secret, const QString &entry) {
        if (const auto kept = m_kept.find(entry); secret.isEmpty() && kept != m_kept.end())
            secret = kept->second;
    };
    if (byPassword)
        typedBefore(m_par.Password, KeyringEntry(m_par));
    if (byKey)
        typedBefore(m_par.KeyPassphrase, keyEntry(m_par.KeyFile));
    // ssh asks when it needs a secret; nobody to ask: ssh is not started.
    if (canAskPassword())
        return TRemoteStatus::success();
    std::optional<TServerSecret> missing;
    if (byPassword && m_par.Password.isEmpty())
        missing = TServerSecret::Password;
    if (byKey && m_par.KeyPassphrase.isEmpty() && sftp::KeyNeedsPassphrase(m_par.KeyFile))
        missing = TServerSecret::KeyPassphrase;
    return missing ? TRemoteStatus::failure(MissingSecretText(*missing, m_par)) : TRemoteStatus::success();
}

QString TSftpRemoteTarget::promptFor(const QString &sshPrompt, bool passphrase, bool password) const
{
    if (password)
        return SafeFormat(tx("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a password!"),
                          {m_par.Host, m_par.Port, m_par.Username});
    // ssh_config may offer keys of its own; their prompts name them.
    if (passphrase && m_par.SshAuth == TSshAuth::KeyFile)
        return SafeFormat(tx("The key file \"%s\" requires a passphrase!"), {m_par.KeyFile});
    return sshPrompt;
}

// ssh asks again after a wrong answer; the prompt then says so.
std::optional<QByteArray> TSftpRemoteTarget::askSshSecret(const QString &sshPrompt, int attempt)
{
    const bool passphrase = sshPrompt.contains(u"passphrase"_s, Qt::CaseInsensitive);
    const bool password = !passphrase && sshPrompt.contains(u"password"_s, Qt::CaseInsensitive);
    QString prompt = promptFor(sshPrompt, passphrase, password);
    if (attempt > 1)
        prompt = (passphrase ? tx("The passphrase was not accepted.") : tx("The server refused the password."))
                 + u"\r\n"_s + prompt;
    const std::optional<QByteArray> typed =
        m_hooks.askPassword ? m_hooks.askPassword(tx("SFTP connection"), prompt) : std::nullopt;
    // Only the secret of the task's own way of logging in is the task's:
    // ssh may go on from a refused key to a password the server offers.
    const bool taskPassword = password && m_par.SshAuth == TSshAuth::Password;
    const bool taskPassphrase = passphrase && m_par.SshAuth == TSshAuth::KeyFile;
    if (!typed && (taskPassword || taskPassphrase))
        m_declined = taskPassphrase ? TServerSecret::KeyPassphrase : TServerSecret::Password;
    else if (typed && taskPassword)
        m_typedPassword = typed;
    else if (typed && taskPassphrase)
        m_typedPassphrase = typed;
    return typed;
}

// Once ssh let the login through, what was typed for it serves every
// reconnect and later target of the same login in this run.
void TSftpRemoteTarget::keepTyped()
{
    if (m_typedPassword) {
        m_par.Password = *m_typedPassword;
        m_kept[KeyringEntry(m_par)] = *m_typedPassword;
    }
    if (m_typedPassphrase) {
        m_par.KeyPassphrase = *m_typedPassphrase;
        m_kept[keyEntry(m_par.KeyFile)] = *m_typedPassphrase;
    }
}

// Cancel ends the making of a connection, except the one that puts the file
// that was running in place or takes it away after a Cancel.
sftp::TSshDiagnosis TSftpRemoteTarget::connectTransport(const sftp::TSshEndpoint &endpoint, bool cancellable)
{
    sftp::TSshTransportHooks hooks;
    hooks.cancelled = [this, cancellable] {
        const bool stopped = m_hooks.interfaceWait && m_hooks.interfaceWait();
        return cancellable && stopped;
    };
    hooks.askSecret = [this](const QString &prompt, int attempt) { return askSshSecret(prompt, attempt); };
    hooks.log = [this](const QString &line) { log(line); };
    sftp::TSshTransportOptions options;
    options.files.userKnownHosts = m_knownHosts;
    m_transport = std::make_unique<sftp::TSshTransport>(endpoint, std::move(hooks), options);
    return m_transport->connect();
}

TRemoteStatus TSftpRemoteTarget::failureOf(const sftp::TSshDiagnosis &diagnosis) const
{
    const QString text = diagnosis.text(address());
    log(u"Error: "_s + text);
    return TRemoteStatus::failure(text, tx("Reported error: ") + text);
}

TRemoteStatus TSftpRemoteTarget::open()
{
    disconnect();
    m_typedPassword.reset();
    m_typedPassphrase.reset();
    m_declined.reset();
    sftp::TSshEndpoint endpoint = sftp::SshEndpointOf(m_par);
    if (const QString problem = sftp::SshEndpointProblem(endpoint); !problem.isEmpty())
        return TRemoteStatus::failure(problem, tx("Reported error: ") + problem);
    const bool cancellable = !(m_hooks.cancelled && m_hooks.cancelled());
    log(u"Connecting to "_s + address());
    sftp::TSshDiagnosis connected = connectTransport(endpoint, cancellable);
    // A key nothing vouches for is the user's to trust; one that differs
    // from what vouches for another is never asked about.
    if (connected.failure == sftp::TSshFailure::HostKeyUnknown && !connected.fingerprint.isEmpty()
        && m_hooks.trustHostKey && m_hooks.trustHostKey(address(), connected.keyType, connected.fingerprint)) {
        endpoint.pinnedHostKey = connected.fingerprint;
        m_par.HostKey = connected.fingerprint;
        m_newlyTrusted = connected.fingerprint;
        connected = connectTransport(endpoint, cancellable);
    }
    if (!connected.ok()) {
        // A declined prompt fails the target as a missing secret does.
        const TRemoteStatus failed = m_declined && connected.failure == sftp::TSshFailure::AuthFailed
                                         ? TRemoteStatus::failure(MissingSecretText(*m_declined, m_par))
                                         : failureOf(connected);
        disconnect();
        return failed;
    }
    keepTyped();
    return startClient();
}

TRemoteStatus TSftpRemoteTarget::startClient()
{
    TUniqueFd toServer(::dup(m_transport->channelWriteFd()));
    TUniqueFd fromServer(::dup(m_transport->channelReadFd()));
    if (!toServer.isValid() || !fromServer.isValid())
        return TRemoteStatus::failure(SystemErrorText(errno));
    m_client = std::make_unique<sftp::TSftpWireClient>(std::move(toServer), std::move(fromServer));
    // Cancel ends a running transfer; the session is then given up, and
    // the short requests after it (removing the temporary file) go on a new
    // one and are still answered.
    m_client->setHooks({[this] { return m_transferring && m_hooks.cancelled && m_hooks.cancelled(); },
                        [this] {
                            if (m_hooks.interfaceWait)
                                (void)m_hooks.interfaceWait();
                        }});
    const TSftpStatus started = m_client->start();
    m_transport->readLog();
    if (!started.ok()) {
        const sftp::TSshDiagnosis why = m_transport->diagnosis();
        const TRemoteStatus failed = why.ok() ? statusOf(started) : failureOf(why);
        disconnect();
        return failed;
    }
    if (!m_client->offers(sftp::ext::PosixRename))
        log(u"The server offers no posix-rename: a replaced name is removed first"_s);
    return TRemoteStatus::success();
}

TRemoteStatus TSftpRemoteTarget::connect()
{
    return open();
}

void TSftpRemoteTarget::disconnect()
{
    m_client.reset();
    m_transport.reset();
}

// A session that broke or was left in the middle of a transfer is not
// waited for: its server may be silent for good.
void TSftpRemoteTarget::abandon()
{
    if (m_transport)
        m_transport->readLog();
    disconnect();
}

TRemoteStatus TSftpRemoteTarget::statusOf(const TSftpStatus &status) const
{
    if (status.ok())
        return TRemoteStatus::success();
    const QString text = status.message.isEmpty() ? tx("The SFTP server did not answer") : status.message;
    log(u"Error: "_s + text);
    if (status.kind == TSftpErrorKind::Unsupported)
        return TRemoteStatus::unsupported(text);
    return TRemoteStatus::failure(text);
}

TSftpStatus TSftpRemoteTarget::withConnection(const std::function<TSftpStatus()> &operation)
{
    TSftpStatus status;
    for (int attempt = 0;; ++attempt) {
        if (!m_client) {
            if (const TRemoteStatus opened = open(); !opened.ok())
                return TSftpStatus::fail(TSftpErrorKind::Broken, opened.text);
        }
        status = operation();
        if (status.ok() || !status.retryable() || attempt >= kMaxReconnects)
            break;
        log(u"Connection lost ("_s + status.message + u"); connecting again"_s);
        abandon();
    }
    // A cancelled or broken transfer leaves the session in the middle of
    // its requests: the next operation starts on a new one.
    if (status.kind == TSftpErrorKind::Cancelled || status.kind == TSftpErrorKind::Protocol || status.retryable())
        abandon();
    return status;
}

QString TSftpRemoteTarget::pathOf(const QString &name) const
{
    if (m_folder.isEmpty())
        return name;
    return m_folder + u'/' + name;
}

TSftpStatus TSftpRemoteTarget::statPath(const QString &path, bool &isFolder, qint64 &bytes)
{
    sftp::TSftpAttrs attrs;
    const TSftpStatus status = withConnection([&] { return m_client->stat(path, attrs); });
    isFolder = attrs.has(sftp::attr::Permissions) && S_ISDIR(attrs.permissions);
    bytes = attrs.has(sftp::attr::Size) ? qint64(attrs.size) : 0;
    return status;
}

TRemoteStatus TSftpRemoteTarget::changeDir(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    bool isFolder = false;
    qint64 bytes = 0;
    if (!path.isEmpty()) {
        if (const TSftpStatus status = statPath(path, isFolder, bytes); !status.ok())
            return statusOf(status);
        if (!isFolder)
            return TRemoteStatus::failure(SafeFormat(tx("\"%s\" is not a folder"), {path}));
    } else if (const TSftpStatus status = withConnection([] { return TSftpStatus::success(); }); !status.ok()) {
        return statusOf(status);
    }
    m_folder = path;
    return TRemoteStatus::success();
}

TRemoteStatus TSftpRemoteTarget::makeDir(const QString &folder)
{
    if (changeDir(folder).ok())
        return TRemoteStatus::success();
    const bool absolute = folder.startsWith(u'/');
    QString path = absolute ? u"/"_s : QString();
    for (const QString &level : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += level;
        bool isFolder = false;
        qint64 bytes = 0;
        TSftpStatus status = statPath(path, isFolder, bytes);
        if (!status.ok()) {
            log(u"Making folder "_s + path);
            status = withConnection([&] { return m_client->makeDir(path); });
        }
        if (!status.ok())
            return statusOf(status);
        path += u'/';
    }
    return changeDir(folder);
}

TRemoteStatus TSftpRemoteTarget::list(QList<TRemoteEntry> &entries)
{
    entries.clear();
    sftp::TSftpListing listing;
    const TSftpStatus status = withConnection([&] { return m_client->list(m_folder.isEmpty() ? u"."_s : m_folder, listing); });
    if (!status.ok())
        return statusOf(status);
    if (listing.dropped > 0)
        log(SafeFormat(u"%d name(s) of the listing left alone: they hold \"/\" or control characters"_s,
                       {listing.dropped}));
    for (const sftp::TSftpDirEntry &item : listing.entries) {
        const sftp::TSftpAttrs &a = item.attrs;
        const bool isFile = !a.has(sftp::attr::Permissions) || S_ISREG(a.permissions) || S_ISLNK(a.permissions);
        if (!isFile)
            continue;
        TRemoteEntry entry{item.name, a.has(sftp::attr::Size) ? qint64(a.size) : 0, {}};
        if (a.has(sftp::attr::AcModTime))
            entry.modified = QDateTime::fromSecsSinceEpoch(qint64(a.mtime), QTimeZone::utc());
        entries.append(entry);
    }
    return TRemoteStatus::success();
}

TRemoteStatus TSftpRemoteTarget::remove(const QString &name)
{
    log(u"Removing "_s + name);
    return statusOf(withConnection([&] { return m_client->remove(pathOf(name)); }));
}

// posix-rename replaces the name in one step, so the old file stays under
// it until the new one takes it; plain SFTP renames refuse an existing name
// and the publishing step then removes it first.
TRemoteStatus TSftpRemoteTarget::rename(const QString &from, const QString &to)
{
    log(u"Renaming "_s + from + u" to "_s + to);
    const TSftpStatus renamed = withConnection([&] {
        if (m_client->offers(sftp::ext::PosixRename))
            return m_client->posixRename(pathOf(from), pathOf(to));
        return m_client->rename(pathOf(from), pathOf(to));
    });
    // Servers give a folder in the way as a bare "Failure" or in words of
    // their own; the user is told what is in the way.
    bool isFolder = false;
    qint64 bytes = 0;
    if (!renamed.ok() && renamed.kind == TSftpErrorKind::Refused && statPath(pathOf(to), isFolder, bytes).ok()
        && isFolder) {
        log(u"Error: "_s + renamed.message);
        return TRemoteStatus::failure(SafeFormat(tx("\"%s\" is a folder, not a file"), {to}));
    }
    return statusOf(renamed);
}

// A server that will not set times (the request denied or unknown) still
// holds the file: the step notes it once per server.
TRemoteStatus TSftpRemoteTarget::setTime(const QString &name, const QDateTime &modified)
{
    if (!modified.isValid())
        return TRemoteStatus::unsupported();
    const quint32 seconds = quint32(qMax<qint64>(0, modified.toSecsSinceEpoch()));
    const TSftpStatus status = withConnection([&] { return m_client->setTimes(pathOf(name), seconds, seconds); });
    if (status.ok())
        return TRemoteStatus::success();
    const bool refused = status.kind == TSftpErrorKind::Unsupported
        || (status.kind == TSftpErrorKind::Refused
            && (status.fxCode == sftp::fx::PermissionDenied || status.fxCode == sftp::fx::OpUnsupported));
    if (refused)
        return TRemoteStatus::unsupported(status.message);
    return TRemoteStatus::failure(CopyErrorText(ErrTimestamp), {}, ErrTimestamp);
}

TRemoteStatus TSftpRemoteTarget::size(const QString &name, qint64 &bytes)
{
    bool isFolder = false;
    return statusOf(statPath(pathOf(name), isFolder, bytes));
}

TRemoteStatus TSftpRemoteTarget::digest(const QString &, TDigestKind, QString &)
{
    return TRemoteStatus::unsupported();
}

qint64 TSftpRemoteTarget::resumeOffset(const QString &path, qint64 total)
{
    sftp::TSftpAttrs attrs;
    if (!m_client->stat(path, attrs).ok() || !attrs.has(sftp::attr::Size))
        return 0;
    const bool isFolder = attrs.has(sftp::attr::Permissions) && S_ISDIR(attrs.permissions);
    const qint64 held = qint64(attrs.size);
    return !isFolder && held <= total ? held : 0;
}

TSftpStatus TSftpRemoteTarget::sendFrom(QFile &file, const QString &path, qint64 offset, qint64 total,
                                        const TRemoteProgress &progress, bool &started)
{
    if (!file.seek(offset))
        return TSftpStatus::fail(TSftpErrorKind::Local, file.errorString());
    sftp::TSftpUploadOptions options;
    options.remoteOffset = quint64(offset);
    progress(offset, total);
    options.onProgress = [&](qint64 acknowledged) {
        started = true;
        progress(offset + acknowledged, total);
    };
    return m_client->upload(file, path, options);
}

// A connection that breaks during the upload is made again and the upload
// goes on from what the server holds of this upload's file; the server
// never holds more of it than was sent, and only after the first open
// emptied it is it this upload's file. A server that refuses to go on at
// an offset (one that writes files only from their start) gets the file
// again from the start, once.
TRemoteStatus TSftpRemoteTarget::upload(const QString &source, const QString &name, const TRemoteProgress &progress)
{
    const QString path = pathOf(name);
    const qint64 total = GetFileSize64(source);
    log(u"Uploading "_s + name);
    bool started = false;
    bool restarted = false;
    m_transferring = true;
    const TSftpStatus status = withConnection([&] {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return TSftpStatus::fail(TSftpErrorKind::Local, file.errorString());
        qint64 offset = 0;
        if (started) {
            offset = resumeOffset(path, total);
            log(u"Resuming "_s + name + u" at "_s + QString::number(offset) + u" bytes"_s);
        }
        TSftpStatus sent = sendFrom(file, path, offset, total, progress, started);
        const bool refusedToResume = sent.kind == TSftpErrorKind::Refused || sent.kind == TSftpErrorKind::Unsupported;
        if (offset > 0 && refusedToResume && !restarted) {
            restarted = true;
            log(u"The server does not go on with "_s + name + u" where it was cut ("_s + sent.message
                + u"); sending it again from the start"_s);
            sent = sendFrom(file, path, 0, total, progress, started);
        }
        return sent;
    });
    m_transferring = false;
    if (status.ok())
        return TRemoteStatus::success();
    if (status.kind == TSftpErrorKind::Cancelled) {
        log(u"Upload of "_s + name + u" cancelled"_s);
        return TRemoteStatus::failure(CopyErrorText(ErrUserBreak), {}, ErrUserBreak);
    }
    log(u"Error: "_s + status.message);
    const int code = ErrClassError
        | (status.kind == TSftpErrorKind::Broken || status.kind == TSftpErrorKind::Timeout ? ErrFtpConnect
           : status.kind == TSftpErrorKind::Local                                          ? ErrRead
                                                                                          : ErrFtpWrite);
    return TRemoteStatus::failure(status.message, {}, code);
}

} // namespace relayon
