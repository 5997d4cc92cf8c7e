#include "ftp/FtpRemoteTarget.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "ftp/FtpCopyUtils.h"
#include "ftp/ExtFtp.h"
#include "platform/Translate.h"
#include "tasks/ServerSecrets.h"

#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

using ftp::TLoginSecret;

TRemoteStatus statusOf(const TFtpStatus &status)
{
    return status.ok() ? TRemoteStatus::success() : TRemoteStatus::failure(status.message, {}, status.code);
}

TServerSecret serverSecretOf(TLoginSecret secret)
{
    return secret == TLoginSecret::Password ? TServerSecret::Password : TServerSecret::ProxyPassword;
}

} // namespace

TFtpRemoteTarget::TFtpRemoteTarget(const TFtpParams &par, TRemoteTargetHooks hooks)
    : m_client(std::make_unique<TExtFtp>(QString(), hooks.certificates.rootCertFile, hooks.certificates.certFile,
                                         hooks.certificates.keyFile, hooks.certificates.keyPassword)),
      m_ftp(*m_client), m_hooks(std::move(hooks)), m_interfaceThread(QThread::currentThread()), m_par(par),
      m_kept(m_hooks.typed ? *m_hooks.typed : m_ownKept)
{
    if (m_hooks.commLog)
        m_ftp.commLog().useLog(*m_hooks.commLog);
    m_ftp.setCancelCheck(m_hooks.cancelled);
    m_ftp.setInterfaceWait(m_hooks.interfaceWait);
    m_ftp.setSecretPrompt([this](TLoginSecret secret) { return askSecret(secret); });
}

TFtpRemoteTarget::~TFtpRemoteTarget()
{
    m_ftp.setSecretPrompt({});
    m_ftp.setInterfaceWait({});
    m_ftp.setCancelCheck({});
}

bool FtpTlsUsable()
{
    return TExtFtp().CanUseTls();
}

TRemoteTargetInfo TFtpRemoteTarget::info() const
{
    return {m_par.Host,
            m_par.Host + u':' + QString::number(m_par.Port),
            FtpServerUrl(m_par, true),
            tx("Connecting to FTP server"),
            tx("Connection to FTP server failed"),
            m_par.SecureMode > 0 ? u"FTPS"_s : u"FTP"_s};
}

void TFtpRemoteTarget::readAbilities(TServerAbilities &abilities)
{
    m_ftp.ReadAbilities(abilities);
}

void TFtpRemoteTarget::applySettings()
{
    m_ftp.ApplyServerSettings(m_par);
}

bool TFtpRemoteTarget::canAskPassword() const
{
    return m_hooks.canAskPassword ? m_hooks.canAskPassword() : bool(m_hooks.askPassword);
}

QByteArray &TFtpRemoteTarget::secretOf(TLoginSecret secret)
{
    return secret == TLoginSecret::Password ? m_par.Password : m_par.Proxy.Password;
}

QString TFtpRemoteTarget::loginOf(TLoginSecret secret) const
{
    if (secret == TLoginSecret::Password)
        return KeyringEntry(m_par);
    return u"proxy "_s + m_par.Proxy.Username + u'@' + m_par.Proxy.Server + u':' + QString::number(m_par.Proxy.Port);
}

QString TFtpRemoteTarget::promptFor(TLoginSecret secret) const
{
    if (secret == TLoginSecret::Password)
        return SafeFormat(tx("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a password!"),
                          {m_par.Host, m_par.Port, m_par.Username});
    return SafeFormat(tx("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                      {m_par.Proxy.Server, m_par.Proxy.Port, m_par.Proxy.Username});
}

// Asked by the login once the server wants a secret the task lacks. Only
// the thread the run shows itself on may ask a person.
std::optional<QByteArray> TFtpRemoteTarget::askSecret(TLoginSecret secret)
{
    if (QThread::currentThread() != m_interfaceThread || !m_hooks.askPassword)
        return std::nullopt;
    QString prompt = promptFor(secret);
    if (const auto refused = m_typing.refusal.find(secret); refused != m_typing.refusal.end())
        prompt = SafeFormat(tx("The server refused the password: %s"), {refused->second}) + u"\r\n"_s + prompt;
    std::optional<QByteArray> typed = m_hooks.askPassword(tx("FTP connection"), prompt);
    if (typed) {
        m_typing.typed[secret] = *typed;
        ++m_typing.tries[secret];
    }
    return typed;
}

// A password typed during a login the server took serves its login (and
// every reconnect) for the rest of the run.
void TFtpRemoteTarget::keepTyped()
{
    for (const auto &[secret, typed] : m_typing.typed) {
        secretOf(secret) = typed;
        m_kept[loginOf(secret)] = typed;
    }
    m_ftp.setPassword(m_par.Password);
    if (m_par.Proxy.Mode != TIdFtpProxyType::fpcmNone)
        m_ftp.setProxy(m_par.Proxy);
}

TRemoteStatus TFtpRemoteTarget::prepare()
{
    applySettings();
    const bool viaProxy = m_par.Proxy.Mode != TIdFtpProxyType::fpcmNone;
    for (const TLoginSecret secret : {TLoginSecret::Password, TLoginSecret::ProxyPassword}) {
        if (const auto kept = m_kept.find(loginOf(secret)); kept != m_kept.end() && secretOf(secret).isEmpty())
            secretOf(secret) = kept->second;
    }
    m_ftp.setProxy(viaProxy ? m_par.Proxy : TFtpProxyParams{});
    // Nobody to ask: the server is not even contacted.
    std::optional<TServerSecret> missing;
    if (!canAskPassword() && m_par.Password.isEmpty())
        missing = TServerSecret::Password;
    else if (!canAskPassword() && viaProxy && m_par.Proxy.Password.isEmpty())
        missing = TServerSecret::ProxyPassword;
    return missing ? TRemoteStatus::failure(MissingSecretText(*missing, m_par)) : TRemoteStatus::success();
}

// A typed password the server refuses is not kept: the next connection's
// login asks again, saying why, until the tries are used up.
TRemoteStatus TFtpRemoteTarget::connect()
{
    m_typing = {};
    m_ftp.setPassword(m_par.Password);
    for (;;) {
        m_typing.typed.clear();
        const TFtpStatus status = m_ftp.Connect();
        if (status.ok()) {
            keepTyped();
            return TRemoteStatus::success();
        }
        const ftp::TLoginRefusal refusal = m_ftp.LoginRefusal();
        if (refusal.declined)
            return TRemoteStatus::failure(MissingSecretText(serverSecretOf(*refusal.declined), m_par));
        const bool typedWrong = refusal.refused && m_typing.typed.count(*refusal.refused) > 0;
        const bool cancelled = m_hooks.cancelled && m_hooks.cancelled();
        if (!typedWrong || m_typing.tries[*refusal.refused] >= kMaxPasswordTries || cancelled)
            return TRemoteStatus::failure(status.message, tx("Reported error: ") + status.message);
        m_typing.refusal[*refusal.refused] = status.message;
    }
}

QString TFtpRemoteTarget::notEncryptedReason() const
{
    return m_ftp.NotEncryptedReason();
}

TRemoteStatus TFtpRemoteTarget::changeDir(const QString &folder)
{
    return statusOf(m_ftp.ChangeToDir(folder));
}

TRemoteStatus TFtpRemoteTarget::makeDir(const QString &folder)
{
    return statusOf(m_ftp.ForceDir(folder));
}

TRemoteStatus TFtpRemoteTarget::list(QList<TRemoteEntry> &entries)
{
    entries.clear();
    if (const TFtpStatus status = m_ftp.GetFileList(); !status.ok())
        return statusOf(status);
    for (const TFileList::Entry &entry : m_ftp.FileList().entries())
        entries.append({entry.name, entry.item.size, entry.item.modifiedGmt});
    return TRemoteStatus::success();
}

// After Cancel the interface wait ends every wait at once. The few short
// commands that put the file that was running into place (or take it
// away) must still be answered: while this lives, the waits keep the
// interface alive without ending.
class TFtpRemoteTarget::TFinishing {
public:
    explicit TFinishing(TFtpRemoteTarget &target)
        : m_target(target), m_active(target.m_hooks.interfaceWait && target.m_hooks.cancelled && target.m_hooks.cancelled())
    {
        if (m_active)
            m_target.m_ftp.setInterfaceWait([this] {
                m_target.m_hooks.interfaceWait();
                return false;
            });
    }
    ~TFinishing()
    {
        if (m_active)
            m_target.m_ftp.setInterfaceWait(m_target.m_hooks.interfaceWait);
    }
    TFinishing(const TFinishing &) = delete;
    TFinishing &operator=(const TFinishing &) = delete;

private:
    TFtpRemoteTarget &m_target;
    bool m_active;
};

TRemoteStatus TFtpRemoteTarget::remove(const QString &name)
{
    TFinishing finishing(*this);
    return statusOf(m_ftp.DeleteFile(name, true));
}

TRemoteStatus TFtpRemoteTarget::rename(const QString &from, const QString &to)
{
    TFinishing finishing(*this);
    return statusOf(m_ftp.RenameFile(from, to, true));
}

TRemoteStatus TFtpRemoteTarget::setTime(const QString &name, const QDateTime &modified)
{
    if (modified.isValid() && m_ftp.SetTimeStamp(name, modified, false).ok())
        return TRemoteStatus::success();
    return m_ftp.CanSetTimes() ? TRemoteStatus::failure(CopyErrorText(ErrTimestamp), {}, ErrTimestamp)
                               : TRemoteStatus::unsupported();
}

TRemoteStatus TFtpRemoteTarget::size(const QString &name, qint64 &bytes)
{
    TFinishing finishing(*this);
    const std::optional<qint64> stored = m_ftp.StoredSize(name);
    if (!stored)
        return TRemoteStatus::unsupported();
    bytes = *stored;
    return TRemoteStatus::success();
}

QList<TDigestKind> TFtpRemoteTarget::digestKinds()
{
    return m_ftp.OfferedDigests();
}

TRemoteStatus TFtpRemoteTarget::digest(const QString &name, TDigestKind kind, QString &hex)
{
    return statusOf(m_ftp.RemoteDigest(name, kind, hex));
}

void TFtpRemoteTarget::disconnect()
{
    m_ftp.Disconnect();
}

// One upload on the upload thread, keeping the interface alive and passing
// a Cancel on; 0 or the thread's error code.
int TFtpRemoteTarget::uploadOnThread(const QString &source, const QString &name, const TRemoteProgress &progress)
{
    qint64 total = GetFileSize64(source);
    progress(0, total);
    TWriteFtpThread thread(m_ftp, source, QString(), name, false, kUploadBufferSize);
    thread.OnProgress = [&progress, &total](TFileAction, qint64 count, bool) {
        if (count < 0)
            total = -count;
        progress(qMax<qint64>(count, 0), total);
    };
    bool cancelled = false;
    thread.start();
    while (!thread.Done()) {
        if (m_hooks.interfaceWait() && !cancelled) {
            cancelled = true;
            thread.CancelThread();
        }
        QThread::msleep(10);
    }
    thread.wait();
    return thread.ErrorCode();
}

// False when the server holds the file with another size than the local
// one. A server that cannot tell is believed.
bool TFtpRemoteTarget::storedWhole(const QString &source, const QString &name)
{
    qint64 stored = 0;
    return !size(name, stored).ok() || stored == GetFileSize64(source);
}

TRemoteStatus TFtpRemoteTarget::upload(const QString &source, const QString &name, const TRemoteProgress &progress)
{
    // A data connection that the network cuts can end like a whole file (a
    // clean close, or a server that takes a reset for the end): the server
    // answers 226 and keeps the part that came. Only its size tells, so a
    // short file is sent again, as often as a broken connection would be.
    for (int attempt = 0;; ++attempt) {
        const int code = uploadOnThread(source, name, progress);
        // A cancelled upload says so as every target kind does.
        if ((code & ErrMessageMask) == ErrUserBreak)
            return TRemoteStatus::failure(CopyErrorText(ErrUserBreak), {}, ErrUserBreak);
        if (code != 0)
            return TRemoteStatus::failure(CopyErrorText(code), {}, code);
        if (m_hooks.cancelled() || storedWhole(source, name))
            return TRemoteStatus::success();
        if (attempt >= TExtFtp::kMaxReconnects) {
            const int mismatch = ErrActionCopy | ErrClassError | ErrSizeMismatch;
            return TRemoteStatus::failure(CopyErrorText(mismatch), {}, mismatch);
        }
        m_ftp.commLog().error(u"The server holds another size of "_s + name + u" than was sent; sending it again"_s);
    }
}

} // namespace relayon
