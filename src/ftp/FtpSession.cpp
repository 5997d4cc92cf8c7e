#include "ftp/FtpSession.h"

#include "base/SafeFormat.h"
#include "ftp/wire/TlsContext.h"
#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TTlsMode;

namespace {

struct TTlsUsability {
    bool usable = false;
    QString why;
};

// A library that fails its first try stays unused for good, by every
// session of the process: a configuration that did not load may let a later
// try succeed, without the system's TLS policy.
const TTlsUsability &tlsUsability()
{
    static const TTlsUsability first = [] {
        TTlsUsability found;
        found.usable = ftp::TTlsContext::libraryUsable(&found.why);
        return found;
    }();
    return first;
}

} // namespace

TFtpSession::TFtpSession(TFtpCommLog &log) : m_log(log)
{
    m_canUseTls = tlsUsability().usable;
    m_tlsUnusable = tlsUsability().why;
    m_client.setAbortCheck([this] { return waitAborted(); });
    m_client.onSent = [this](const QString &line) { m_log.sent(line); };
    m_client.onReceived = [this](const QString &line) { m_log.received(line); };
    m_client.onStatus = [this](const QString &text) { m_log.status(text); };
    m_client.onWork = [this](qint64 bytes) {
        if (OnWork)
            OnWork(bytes);
    };
    ftp::TFtpClientSettings &s = m_client.settings();
    s.passive = true;
    s.useHost = true;
    s.useMlsd = true;
    s.keepAliveIdleMs = 30000;
    s.keepAliveIntervalMs = 10000;
    m_certInfo.ValidUntil = QDateTime::currentDateTime();
}

TFtpSession::~TFtpSession()
{
    // Members are destroyed in reverse order, the TLS context before the client. Disconnecting
    // here closes the connection while the context and the callbacks' targets still exist.
    m_client.disconnect();
}

// Only stores the values. ensureTlsContext() reads the three paths when it builds the context, and
// a context once built is kept, so paths set after that have no effect.
void TFtpSession::setCertificates(const QString &root, const QString &cert, const QString &key, const QByteArray &pwd)
{
    m_root = root;
    m_cert = cert;
    m_key = key;
    m_certPwd = pwd;
}

// A failed build leaves the context null and its reason in m_tlsError, so the next connect tries
// again with the paths set by then.
bool TFtpSession::ensureTlsContext()
{
    if (m_tlsContext)
        return true;
    if (!m_canUseTls) {
        m_tlsError = u"TLS is not available: "_s + m_tlsUnusable;
        return false;
    }
    ftp::TTlsContext::Config config;
    config.rootCertFile = m_root;
    config.certFile = m_cert;
    // A key is passed on only together with a certificate; without one its path is dropped.
    config.keyFile = m_cert.isEmpty() ? QString() : m_key;
    config.keyPassword = [this] {
        // The callback works on a copy, so a password it fills in does not replace the stored one.
        QByteArray password = m_certPwd;
        if (m_options.OnSSLPassword)
            m_options.OnSSLPassword(password);
        return password;
    };
    m_tlsContext = ftp::TTlsContext::create(config, &m_tlsError);
    if (!m_tlsContext)
        return false;
    m_tlsContext->onCertificate = [this](const ftp::TPeerCertificate &cert, bool) { noteCertificate(cert); };
    m_client.setTlsContext(m_tlsContext.get());
    return true;
}

void TFtpSession::noteCertificate(const ftp::TPeerCertificate &cert)
{
    m_fingerprint = cert.fingerprint;
    m_certInfo.Server = serverName();
    m_certInfo.Version = cert.version;
    bool ok = false;
    const qulonglong serial = cert.serialHex.toULongLong(&ok, 16);
    // Up to eight hex digits fit the 32-bit field, bit for bit: "7F" gives 127 and "FFFFFFFF"
    // gives -1. A longer or unreadable serial gives 0.
    m_certInfo.SerialNumber = ok && cert.serialHex.size() <= 8 ? qint32(quint32(serial)) : 0;
    m_certInfo.Issuer = cert.issuer;
    m_certInfo.Fingerprint = cert.fingerprint;
    m_certInfo.ValidUntil = cert.validUntil;
}

void TFtpSession::setSecureTransfer(int mode)
{
    // The mode is kept even when the TLS library cannot be used: "Require"
    // and "Always" then fail to connect instead of going plain.
    ftp::TFtpClientSettings &s = m_client.settings();
    if (mode <= 0)
        s.tls = TTlsMode::None;
    else if (mode == 1)
        s.tls = TTlsMode::Explicit;
    else if (mode == 2)
        s.tls = TTlsMode::Require;
    else
        s.tls = TTlsMode::Implicit;
    s.protectData = s.tls != TTlsMode::None;
}

void TFtpSession::forceEncoding(TFtpEncoding value, bool useOpts)
{
    // The OPTS replies never fail the switch; only the answer to the first
    // one decides whether the older spelling is tried as well.
    ftp::TFtpReply reply;
    if (value == TFtpEncoding::feUtf8) {
        if (useOpts) {
            m_client.command(u"OPTS UTF8 ON"_s, reply);
            if (reply.code != 200 && reply.code != 220)
                m_client.command(u"OPTS UTF-8 NLST"_s, reply);
        }
        m_client.setUtf8(true);
    } else {
        if (useOpts)
            m_client.command(u"OPTS UTF8 OFF"_s, reply);
        m_client.setUtf8(false);
    }
}

TFtpStatus TFtpSession::connect()
{
    m_cancelConnect = false;
    m_notEncryptedReason.clear();
    ftp::TFtpClientSettings &s = m_client.settings();
    s.extendedDataPort = m_options.UseExts;
    s.keepAlive = false;
    s.utf8 = m_options.ForceUtf8;
    const TTlsMode wanted = s.tls;
    if (wanted != TTlsMode::None && !ensureTlsContext()) {
        // Only "If available" may do without TLS, and only when the library
        // itself is unusable: a certificate that does not load is an error.
        if (wanted != TTlsMode::Explicit || m_canUseTls)
            return failure(TFtpErrorKind::Tls, m_tlsError);
        m_notEncryptedReason = m_tlsError;
        s.tls = TTlsMode::None;
    }
    m_connecting = true;
    const TFtpStatus status = m_client.connect();
    m_connecting = false;
    s.tls = wanted;
    if (!status.ok())
        return failure(status);
    if (wanted == TTlsMode::Explicit && !m_client.tlsActive() && m_notEncryptedReason.isEmpty())
        m_notEncryptedReason = tx("the server does not offer TLS");
    m_utf8Feature = m_client.hasFeature(u"UTF8"_s);
    // Told before the first name goes out, so that the server reads the
    // names as they are sent.
    if (m_options.ForceUtf8)
        forceEncoding(TFtpEncoding::feUtf8, true);
    return TFtpStatus::success();
}

// Mode 2 compares fingerprints regardless of case and asks nobody. Other modes ask the callback,
// and without a callback the certificate is refused.
bool TFtpSession::certificateAccepted()
{
    if (m_options.VerifyPeerMode == 2)
        return m_fingerprint.compare(m_options.PeerFingerprint, Qt::CaseInsensitive) == 0;
    return m_options.OnConfirmCert && m_options.OnConfirmCert(m_certInfo);
}

TFtpStatus TFtpSession::logIn(int repeats, bool verify)
{
    const ftp::TLoginData &login = m_client.settings().login;
    m_log.status(u"Connection to FTP server: %1:%2"_s.arg(login.host).arg(login.port));
    TFtpStatus first;
    // A `repeats` of 0 or less still makes one attempt. With 3, the counter runs 3, 2, 1, and the
    // last failure leaves without a pause.
    for (int attempt = std::max(1, repeats); attempt > 0; --attempt) {
        const TFtpStatus status = connect();
        if (status.ok()) {
            // Overwrites the failure of an earlier attempt, so a late success counts as success.
            first = status;
            break;
        }
        if (first.ok())
            first = status;
        if (cancelled() || attempt == 1)
            break;
        pause();
        m_client.disconnect();
    }
    if (!first.ok()) {
        m_log.error(u"Reported error: "_s + first.message);
        return first;
    }
    // A refusal comes after the loop, so it closes the connection and is not tried again.
    if (verify && m_options.VerifyPeerMode > 0 && m_client.tlsActive() && !certificateAccepted()) {
        m_client.disconnect();
        return failure(TFtpErrorKind::Tls, tx("Error verifying server certificate"));
    }
    // With ForceUtf8, connect() has already sent this command. The reply is ignored here.
    if (!m_options.ForceUtf8 && m_options.UseOpts && m_utf8Feature)
        m_client.command(u"OPTS UTF8 ON"_s);
    return TFtpStatus::success();
}

void TFtpSession::setInterfaceWait(std::function<bool()> wait)
{
    // The calling thread becomes the interface thread, so this must be called on the thread that
    // may run the wait. `wait` is tested before the move empties it.
    m_interfaceThread = wait ? QThread::currentThread() : nullptr;
    m_interfaceWait = std::move(wait);
}

bool TFtpSession::onInterfaceThread() const
{
    return m_interfaceWait && QThread::currentThread() == m_interfaceThread;
}

// The result says whether this is the interface thread, not whether the user cancelled; the answer
// of the wait is dropped.
bool TFtpSession::serveInterface() const
{
    if (!onInterfaceThread())
        return false;
    m_interfaceWait();
    return true;
}

// Every wait of the client asks this between its short polls.
bool TFtpSession::waitAborted() const
{
    if (onInterfaceThread())
        return m_interfaceWait();
    return m_transferAborted || (m_connecting && cancelled());
}

void TFtpSession::pause() const
{
    QThread::msleep(200);
}

void TFtpSession::noteReconnect(const TFtpStatus &why) const
{
    m_log.error(u"Trying to reconnect"_s + u" - "_s + why.message);
    pause();
}

TFtpStatus TFtpSession::failure(TFtpErrorKind kind, const QString &text, int code) const
{
    // Trimming comes first, so a text of nothing but line breaks counts as empty and is replaced
    // by the last reply.
    QString clean = text.trimmed();
    clean.remove(u'\r');
    clean.remove(u'\n');
    if (clean.isEmpty())
        clean = lastReplyText();
    // A kind of None would read as success, so it becomes Other.
    return TFtpStatus::fail(kind == TFtpErrorKind::None ? TFtpErrorKind::Other : kind, clean, code);
}

// A refused certificate says what would make it trusted: whoever reads
// the console or the report of an unattended run can fix the task there.
TFtpStatus TFtpSession::failure(const TFtpStatus &status) const
{
    QString text = status.message;
    if (!status.refusedCertificate.isEmpty())
        text = SafeFormat(tx("%s. The server's certificate has the SHA-256 fingerprint %s. A certificate of a "
                             "private authority is trusted when the certificate list (certfiles.cfg, "
                             "RootCertFile) names the authority's certificate or, without such a list, when "
                             "SSL_CERT_FILE does."),
                          {text, status.refusedCertificate});
    TFtpStatus result = failure(status.kind, text, status.code);
    result.refusedCertificate = status.refusedCertificate;
    return result;
}

QString TFtpSession::lastReplyText() const
{
    const ftp::TFtpReply &reply = m_client.lastReply();
    QString text = QString::number(reply.code);
    if (!reply.lines.isEmpty())
        text += u' ' + reply.firstLine();
    return text;
}

QString TFtpSession::serverName() const
{
    const ftp::TLoginData &login = m_client.settings().login;
    const QString scheme = m_canUseTls ? u"ftps"_s : u"ftp"_s;
    if (m_client.settings().ipv6)
        return scheme + u"://["_s + login.host + u"]:"_s + QString::number(login.port);
    return scheme + u"://"_s + login.host + u':' + QString::number(login.port);
}

} // namespace relayon
