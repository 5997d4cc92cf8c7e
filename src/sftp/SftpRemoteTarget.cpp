/*
 * Implements a remote target over SFTP: it connects, checks the host key, logs in and maps names
 * in a current folder to server paths. prepare collects missing secrets before a connection is
 * made. File operations run through withConnection, which opens a connection when there is none
 * and repeats an operation whose connection broke. The current folder is kept here and not on the
 * server, so it survives a reconnect. Hooks supply logging, questions to the user and the cancel
 * state.
 */
#include "sftp/SftpRemoteTarget.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/ServerSecrets.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using sftp::TSshError;

TSftpRemoteTarget::TSftpRemoteTarget(TSftpTargetHooks hooks)
    : m_hooks(std::move(hooks)), m_knownHosts(sftp::UserKnownHostsFile())
{
}

TSftpRemoteTarget::~TSftpRemoteTarget()
{
    disconnect();
}

void TSftpRemoteTarget::setServer(const TFtpParams &par)
{
    // A changed password or key alone keeps the open connection; the new values count from the
    // next login.
    if (par.Host != m_par.Host || par.Port != m_par.Port || par.Username != m_par.Username)
        disconnect();
    m_par = par;
}

TRemoteTargetInfo TSftpRemoteTarget::info() const
{
    return {m_par.Host, m_par.Host + u':' + QString::number(m_par.Port), FtpServerUrl(m_par, true),
            tx("Connecting to SFTP server"), tx("Connection to SFTP server failed")};
}

void TSftpRemoteTarget::log(const QString &line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
}

bool TSftpRemoteTarget::askSecret(const QString &prompt, QByteArray &secret)
{
    // With no hook the result is the same as when the user declines, and `secret` stays as it was.
    const std::optional<QByteArray> typed =
        m_hooks.askPassword ? m_hooks.askPassword(tx("SFTP connection"), prompt) : std::nullopt;
    if (typed)
        secret = *typed;
    return typed.has_value();
}

// Typed secrets are stored in m_par, where open finds them again on a reconnect without asking.
// SshAuth has one value, so at most one of the two questions is put.
TRemoteStatus TSftpRemoteTarget::prepare()
{
    m_newlyTrusted.clear();
    std::optional<TServerSecret> missing;
    if (m_par.SshAuth == TSshAuth::Password && m_par.Password.isEmpty()
        && !askSecret(SafeFormat(tx("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a password!"),
                                 {m_par.Host, m_par.Port, m_par.Username}),
                      m_par.Password))
        missing = TServerSecret::Password;
    if (m_par.SshAuth == TSshAuth::KeyFile && m_par.KeyPassphrase.isEmpty()
        && sftp::KeyNeedsPassphrase(m_par.KeyFile)
        && !askSecret(SafeFormat(tx("The key file \"%s\" requires a passphrase!"), {m_par.KeyFile}),
                      m_par.KeyPassphrase))
        missing = TServerSecret::KeyPassphrase;
    return missing ? TRemoteStatus::failure(MissingSecretText(*missing, m_par)) : TRemoteStatus::success();
}

// The user is asked only about an unknown key. A changed key is refused without a question, and an
// unknown one is refused too when there is no hook to ask.
TRemoteStatus TSftpRemoteTarget::checkHostKey()
{
    const QString fingerprint = m_session->hostKeyFingerprint();
    const QString address = m_par.Host + u':' + QString::number(m_par.Port);
    switch (sftp::CheckHostKey(*m_session, m_par.Host, m_par.Port, m_par.HostKey, m_knownHosts)) {
    case sftp::THostKeyVerdict::Trusted:
        return TRemoteStatus::success();
    case sftp::THostKeyVerdict::Changed:
        return TRemoteStatus::failure(
            tx("The host key of the server has changed"),
            SafeFormat(tx("WARNING: the host key of %s is not the trusted one; it is now %s. Someone may be "
                          "listening in. If the key was changed on purpose, remove the old one (known_hosts, or "
                          "Forget in the server's settings)"),
                       {address, fingerprint}));
    case sftp::THostKeyVerdict::Unknown:
        break;
    }
    if (m_hooks.trustHostKey && m_hooks.trustHostKey(address, fingerprint)) {
        // Handed to CheckHostKey at the next connect, so a reconnect can recognise the key;
        // m_newlyTrusted tells it apart from one that was already set.
        m_par.HostKey = fingerprint;
        m_newlyTrusted = fingerprint;
        return TRemoteStatus::success();
    }
    return TRemoteStatus::failure(
        tx("The host key of the server is not known"),
        SafeFormat(tx("The host key of %s is not known: %s. To trust it, add it to ~/.ssh/known_hosts "
                      "(ssh-keyscan) or set HostKey=%s in the server's section of the task file"),
                   {address, fingerprint, fingerprint}));
}

TRemoteStatus TSftpRemoteTarget::open()
{
    disconnect();
    m_session = std::make_unique<sftp::TSshSession>(sftp::TSshWaits{m_hooks.interfaceWait, 60000});
    // Cancel ends the making of a connection, except the one that puts the
    // file that was running in place or takes it away after a Cancel.
    m_session->setCancellable(!(m_hooks.cancelled && m_hooks.cancelled()));
    log(u"Connecting to "_s + m_par.Host + u':' + QString::number(m_par.Port));
    const int connectTimeout = m_par.ConnTimeout > 0 ? m_par.ConnTimeout : 20000;
    if (const TSshError error = m_session->open(m_par.Host, m_par.Port, connectTimeout); !error.ok())
        return statusOf(error, tx("Reported error: "));
    log(u"Host key "_s + m_session->hostKeyFingerprint());
    // Must come before LogIn: otherwise a password could go to a server whose identity is not
    // confirmed.
    if (const TRemoteStatus trusted = checkHostKey(); !trusted.ok()) {
        log(trusted.forLog());
        disconnect();
        return trusted;
    }
    const sftp::TSshCredentials credentials{m_par.SshAuth, m_par.Username, m_par.Password, m_par.KeyFile,
                                            m_par.KeyPassphrase};
    if (const TSshError error = sftp::LogIn(*m_session, credentials); !error.ok()) {
        disconnect();
        return statusOf(error, tx("Reported error: "));
    }
    log(u"Logged in by "_s + SshAuthName(m_par.SshAuth));
    m_client = std::make_unique<sftp::TSftpClient>(*m_session);
    const TSshError error = m_client->open();
    // From here the single operations decide about cancelling; the client's upload turns it on for
    // its transfer.
    m_session->setCancellable(false);
    if (!error.ok()) {
        disconnect();
        return statusOf(error, tx("Reported error: "));
    }
    return TRemoteStatus::success();
}

TRemoteStatus TSftpRemoteTarget::connect()
{
    return open();
}

void TSftpRemoteTarget::disconnect()
{
    // The client goes first, because its destructor still shuts SFTP down through the session.
    m_client.reset();
    m_session.reset();
}

// A session that broke or was left in the middle of a transfer says
// goodbye briefly: its server may be silent for good.
void TSftpRemoteTarget::abandon()
{
    // Set before disconnect, since shutting the client down still talks to the server through the
    // session.
    if (m_session)
        m_session->setTimeout(kGoodbyeTimeoutMs);
    disconnect();
}

TRemoteStatus TSftpRemoteTarget::statusOf(const TSshError &error, const QString &what) const
{
    if (error.ok())
        return TRemoteStatus::success();
    log(u"Error: "_s + error.text);
    return TRemoteStatus::failure(error.text, what.isEmpty() ? QString() : what + error.text);
}

// Runs `operation` and repeats it from its start after a lost connection, so it must be repeatable
// and read m_client afresh each time, as a reconnect makes a new client. A kMaxReconnects of 2
// would allow three runs. Other errors are returned without another try.
TSshError TSftpRemoteTarget::withConnection(const std::function<TSshError()> &operation)
{
    TSshError error;
    for (int attempt = 0;; ++attempt) {
        if (!m_client) {
            // A failed connect is not retried here; its own code lets upload tell it from a write
            // error.
            if (const TRemoteStatus opened = open(); !opened.ok())
                return {sftp::kSshNotConnected, 0, opened.text};
        }
        error = operation();
        if (error.ok() || !error.connectionLost() || attempt >= kMaxReconnects)
            break;
        log(u"Connection lost ("_s + error.text + u"); connecting again"_s);
        abandon();
    }
    // A cancelled or broken transfer leaves the session in the middle of
    // its requests: the next operation starts on a new one.
    if (error.code == sftp::kSshCancelled || error.connectionLost())
        abandon();
    return error;
}

QString TSftpRemoteTarget::pathOf(const QString &name) const
{
    if (m_folder.isEmpty())
        return name;
    return m_folder + u'/' + name;
}

// Sends no change of folder: it checks that the folder exists and remembers it for pathOf. On
// failure the old folder stays in force.
TRemoteStatus TSftpRemoteTarget::changeDir(const QString &folder)
{
    QString path = folder;
    // "/pub//" becomes "/pub", while "/" keeps its one slash.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    bool isFolder = false;
    qint64 bytes = 0;
    // An empty path needs no check but still brings up the connection.
    const TSshError error =
        withConnection([&] { return path.isEmpty() ? TSshError{} : m_client->stat(path, isFolder, bytes); });
    if (!error.ok())
        return statusOf(error, {});
    if (!path.isEmpty() && !isFolder)
        return TRemoteStatus::failure(SafeFormat(tx("\"%s\" is not a folder"), {path}));
    m_folder = path;
    return TRemoteStatus::success();
}

TRemoteStatus TSftpRemoteTarget::makeDir(const QString &folder)
{
    if (changeDir(folder).ok())
        return TRemoteStatus::success();
    const bool absolute = folder.startsWith(u'/');
    QString path = absolute ? u"/"_s : QString();
    // For "/a/b" the loop handles "/a" and then "/a/b"; a relative path starts without the slash.
    for (const QString &level : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += level;
        bool isFolder = false;
        qint64 bytes = 0;
        // Any failure here leads to an attempt to make the folder, and that attempt's error is the
        // one reported.
        TSshError error = withConnection([&] { return m_client->stat(path, isFolder, bytes); });
        if (!error.ok()) {
            log(u"Making folder "_s + path);
            error = withConnection([&] { return m_client->makeFolder(path); });
        }
        if (!error.ok())
            return statusOf(error, {});
        path += u'/';
    }
    // The loop accepts a level that exists as a file; this call turns it down if it is the last
    // one, and otherwise sets m_folder.
    return changeDir(folder);
}

TRemoteStatus TSftpRemoteTarget::list(QList<TRemoteEntry> &entries)
{
    return statusOf(withConnection([&] { return m_client->list(m_folder, entries); }), {});
}

TRemoteStatus TSftpRemoteTarget::remove(const QString &name)
{
    log(u"Removing "_s + name);
    return statusOf(withConnection([&] { return m_client->remove(pathOf(name)); }), {});
}

TRemoteStatus TSftpRemoteTarget::rename(const QString &from, const QString &to)
{
    log(u"Renaming "_s + from + u" to "_s + to);
    return statusOf(withConnection([&] { return m_client->rename(pathOf(from), pathOf(to)); }), {});
}

TRemoteStatus TSftpRemoteTarget::setTime(const QString &name, const QDateTime &modified)
{
    if (!modified.isValid())
        return TRemoteStatus::unsupported();
    const TSshError error = withConnection([&] { return m_client->setTimes(pathOf(name), modified); });
    if (error.ok())
        return TRemoteStatus::success();
    // Reported with its own code, ErrTimestamp, so a caller can tell it from a failed upload.
    return TRemoteStatus::failure(CopyErrorText(ErrTimestamp), {}, ErrTimestamp);
}

TRemoteStatus TSftpRemoteTarget::size(const QString &name, qint64 &bytes)
{
    bool isFolder = false;
    return statusOf(withConnection([&] { return m_client->stat(pathOf(name), isFolder, bytes); }), {});
}

TRemoteStatus TSftpRemoteTarget::digest(const QString &, TDigestKind, QString &)
{
    return TRemoteStatus::unsupported();
}

// A connection that breaks during the upload is made again and the upload
// goes on from what the server holds of this upload's file; the server
// never holds more of it than was sent, and only after the first open
// emptied it is it this upload's file.
TRemoteStatus TSftpRemoteTarget::upload(const QString &source, const QString &name, const TRemoteProgress &progress)
{
    const QString path = pathOf(name);
    const qint64 total = GetFileSize64(source);
    log(u"Uploading "_s + name);
    // Set by the first progress call, which comes after the client has opened and emptied the
    // file. If the connection breaks before that, a file of this name may be an older one, so the
    // upload starts at 0 again.
    bool started = false;
    const TSshError error = withConnection([&] {
        qint64 offset = 0;
        if (started) {
            bool isFolder = false;
            qint64 held = 0;
            // With 10000000 bytes in all and 4000000 held, the upload goes on at 4000000. If the
            // server holds 12000000, the file cannot be part of this one and the offset stays 0,
            // which empties it; a failed stat does the same.
            if (m_client->stat(path, isFolder, held).ok() && !isFolder && held <= total)
                offset = held;
            log(u"Resuming "_s + name + u" at "_s + QString::number(offset) + u" bytes"_s);
        }
        return m_client->upload(source, path, offset, [&](qint64 done, qint64 all) {
            started = true;
            progress(done, all);
        });
    });
    if (error.ok())
        return TRemoteStatus::success();
    log(u"Error: "_s + error.text);
    const int code = ErrClassError
        | (error.code == sftp::kSshNotConnected      ? ErrFtpConnect
           : error.code == sftp::kSshLocalReadError ? ErrRead
                                                    : ErrFtpWrite);
    return TRemoteStatus::failure(error.text, {}, code);
}

} // namespace relayon
