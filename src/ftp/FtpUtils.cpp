/*
 * Sets up an FTP client, opens and reopens its connection, and keeps the error text that callers
 * show. Settings gather in m_client.settings() and in public fields, some of which Connect copies
 * over before it prepares TLS, logs in and settles the name encoding. DoConnect wraps Connect in
 * retries, checks the certificate and reads the start directory; ReConnect goes through DoConnect
 * and then returns to a given directory. The hooks set in init carry log lines, progress and the
 * question whether to stop waiting back from the client. m_idError holds the first error until
 * lastError reads it or DoConnect starts afresh.
 */
#include "ftp/FtpUtils.h"

#include "ftp/wire/TlsContext.h"
#include "platform/Translate.h"

#include <QFileInfo>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TFtpErrorKind;
using ftp::TFtpStatus;
using ftp::TTlsMode;

// The pointer goes into the list's own vector, so the next add or clear may leave it dangling. Of
// duplicate names the first one listed wins; null means no entry has the name.
const TListItem *TFileList::find(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return &e.item;
    return nullptr;
}

bool TDirectoryList::contains(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return true;
    return false;
}

TExtFtp::TExtFtp()
{
    init({}, {}, {}, {});
}

TExtFtp::TExtFtp(const QString &path, const QString &root, const QString &cert, const QString &key,
                 const QByteArray &pwd)
{
    // The path is joined on as it stands, so it must end with its separator. An empty name stays
    // empty, because the bare path would look like a configured file.
    auto full = [&path](const QString &name) { return name.isEmpty() ? QString() : path + name; };
    init(full(root), full(cert), full(key), pwd);
}

TExtFtp::~TExtFtp()
{
    // Done here while the log and the TLS context still exist: m_client is declared before them
    // and would be destroyed after them.
    m_client.disconnect();
}

void TExtFtp::init(const QString &root, const QString &cert, const QString &key, const QByteArray &pwd)
{
    m_root = root;
    m_cert = cert;
    m_key = key;
    m_certPwd = pwd;
    // TLS needs no client certificate: without a root certificate file the
    // system's trusted certificates check the server. A library that fails
    // here stays unused for good: a configuration that did not load may
    // let a later try succeed, without the system's TLS policy.
    m_canUseTls = ftp::TTlsContext::libraryUsable(&m_tlsUnusable);
    m_client.setAbortCheck([this] { return waitAborted(); });
    m_client.onSent = [this](const QString &line) { m_log.sent(line); };
    m_client.onReceived = [this](const QString &line) { m_log.received(line); };
    m_client.onStatus = [this](const QString &text) { m_log.status(text); };
    // OnWork is looked up at each call, so it may be set or replaced after construction.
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

// The context is built on first need and then kept for the life of the object. After a failed load
// m_tlsContext stays null, so the next Connect tries again; an unusable library fails every time.
bool TExtFtp::ensureTlsContext()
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
    config.keyFile = m_cert.isEmpty() ? QString() : m_key;
    // The configured password is the starting value; OnSSLPassword may overwrite it before it is
    // handed on.
    config.keyPassword = [this] {
        QByteArray password = m_certPwd;
        if (OnSSLPassword)
            OnSSLPassword(password);
        return password;
    };
    m_tlsContext = ftp::TTlsContext::create(config, &m_tlsError);
    if (!m_tlsContext)
        return false;
    m_tlsContext->onCertificate = [this](const ftp::TPeerCertificate &cert, bool) { noteCertificate(cert); };
    m_client.setTlsContext(m_tlsContext.get());
    return true;
}

void TExtFtp::noteCertificate(const ftp::TPeerCertificate &cert)
{
    m_fingerprint = cert.fingerprint;
    m_certInfo.Server = ServerName();
    m_certInfo.Version = cert.version;
    bool ok = false;
    const qulonglong serial = cert.serialHex.toULongLong(&ok, 16);
    // Only serials of up to eight hex digits fit the 32-bit field: "1A2B" gives 6699, "FFFFFFFF"
    // wraps to -1, and a longer or unreadable one gives 0.
    m_certInfo.SerialNumber = ok && cert.serialHex.size() <= 8 ? qint32(quint32(serial)) : 0;
    m_certInfo.Issuer = cert.issuer;
    m_certInfo.Fingerprint = cert.fingerprint;
    m_certInfo.ValidUntil = cert.validUntil;
}

void TExtFtp::setSecureTransfer(int mode)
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
    // Follows the mode just chosen, so each mode above 0 also asks for protected data connections.
    s.protectData = s.tls != TTlsMode::None;
}

namespace {

ftp::TProxyMethod proxyMethodOf(TIdFtpProxyType mode)
{
    switch (mode) {
    case TIdFtpProxyType::fpcmNone:
        return ftp::TProxyMethod::None;
    case TIdFtpProxyType::fpcmUserSite:
        return ftp::TProxyMethod::UserSite;
    case TIdFtpProxyType::fpcmSite:
        return ftp::TProxyMethod::Site;
    case TIdFtpProxyType::fpcmOpen:
        return ftp::TProxyMethod::Open;
    case TIdFtpProxyType::fpcmUserPass:
        return ftp::TProxyMethod::UserPass;
    case TIdFtpProxyType::fpcmTransparent:
        return ftp::TProxyMethod::Transparent;
    case TIdFtpProxyType::fpcmUserHostFireWallID:
        return ftp::TProxyMethod::UserHostFirewallId;
    // A value without a counterpart must not turn into None, which would read as "no proxy".
    default:
        return ftp::TProxyMethod::Unsupported;
    }
}

} // namespace

void TExtFtp::setProxy(const TFtpProxyParams &proxy)
{
    // The braces fill the fields by position, so this order has to match the declaration of the
    // proxy structure.
    settings().login.proxy = {proxy.Server, quint16(proxy.Port), proxy.Username, proxy.Password, proxyMethodOf(proxy.Mode)};
}

// Neither the password nor the proxy is set here; they have their own setters. ForceUtf8 and
// UseExts reach the client only in Connect, so a change to them waits for the next connection.
void TExtFtp::SetParams(const TFtpParams &par)
{
    setSecureTransfer(par.SecureMode);
    ftp::TFtpClientSettings &s = m_client.settings();
    s.login.host = par.Host;
    s.login.port = quint16(par.Port);
    s.passive = par.Passive;
    ForceUtf8 = par.ForceUtf8;
    UseKeepAlive = par.KeepAlive != 0;
    s.ipv6 = par.UseIPv6;
    UseOpts = par.UseOpts;
    UseExts = par.UseExts;
    s.useHost = par.UseHost;
    s.login.user = par.Username;
    VerifyPeerMode = par.CertVerify;
    PeerFingerprint = par.Fingerprint;
    m_log.setActive(par.WriteLog);
    m_names = {par.CaseMode, par.Quotes, par.InvalidChars};
    // Held as 0 when switched off, so that code using the offset needs no second flag.
    TimeOffset = par.UseTimeOffset ? par.TimeOffset : 0;
    s.connectTimeoutMs = par.ConnTimeout;
    s.transferTimeoutMs = 0;
    s.readTimeoutMs = par.ResponseTimeOut;
}

TFtpEncoding TExtFtp::Encoding() const
{
    return m_client.utf8() ? TFtpEncoding::feUtf8 : TFtpEncoding::fe8Bit;
}

void TExtFtp::setEncoding(TFtpEncoding value)
{
    // Compared with the encoding last set or found at login, so asking for the current one sends
    // nothing to the server.
    if (value != m_encoding)
        ForceEncoding(value, UseOpts);
}

void TExtFtp::ForceEncoding(TFtpEncoding value, bool useOpts)
{
    // The OPTS replies never fail the switch; only the answer to the first
    // one decides whether the older spelling is tried as well.
    ftp::TFtpReply reply;
    if (value == TFtpEncoding::feUtf8) {
        if (useOpts) {
            m_client.command(u"OPTS UTF8 ON"_s, reply);
            // A 200 or 220 ends it here; after a 501, for example, the second spelling goes out
            // too. The client switches to UTF-8 in both cases.
            if (reply.code != 200 && reply.code != 220)
                m_client.command(u"OPTS UTF-8 NLST"_s, reply);
        }
        m_client.setUtf8(true);
    } else {
        if (useOpts)
            m_client.command(u"OPTS UTF8 OFF"_s, reply);
        m_client.setUtf8(false);
    }
    m_encoding = value;
}

void TExtFtp::afterLogin()
{
    m_utf8Feature = m_client.hasFeature(u"UTF8"_s);
    // Takes over what the login ended with; otherwise setEncoding would compare against the
    // previous connection's state.
    m_encoding = Encoding();
}

bool TExtFtp::Connect()
{
    m_cancelConnect = false;
    m_notEncryptedReason.clear();
    ftp::TFtpClientSettings &s = m_client.settings();
    s.extendedDataPort = UseExts;
    s.keepAlive = false;
    s.utf8 = ForceUtf8;
    const TTlsMode wanted = s.tls;
    if (wanted != TTlsMode::None && !ensureTlsContext()) {
        // Only "If available" may do without TLS, and only when the library
        // itself is unusable: a certificate that does not load is an error.
        if (wanted != TTlsMode::Explicit || m_canUseTls) {
            setLastError(m_tlsError);
            return false;
        }
        // Reached only with mode 1 and an unusable library: this one connect goes out plain, and
        // the reason is kept for NotEncryptedReason.
        m_notEncryptedReason = m_tlsError;
        s.tls = TTlsMode::None;
    }
    // waitAborted heeds the cancel flag and the cancel check only while this is set, so it must be
    // cleared as soon as the connect returns.
    m_connecting = true;
    const TFtpStatus status = m_client.connect();
    m_connecting = false;
    // Puts back the configured mode after a plain fallback, so that the next Connect starts from
    // the user's choice again.
    s.tls = wanted;
    if (!status.ok()) {
        setLastError(status.message);
        return false;
    }
    // The reason is still empty only if TLS was really tried, so the library's own message is not
    // overwritten.
    if (wanted == TTlsMode::Explicit && !m_client.tlsActive() && m_notEncryptedReason.isEmpty())
        m_notEncryptedReason = tx("the server does not offer TLS");
    afterLogin();
    // Told before the first name goes out, so that the server reads the
    // names as they are sent.
    if (ForceUtf8)
        ForceEncoding(TFtpEncoding::feUtf8, true);
    return true;
}

void TExtFtp::Disconnect()
{
    m_client.disconnect();
}

void TExtFtp::setInterfaceWait(std::function<bool()> wait)
{
    // The test has to come before the move, which may leave `wait` empty.
    m_interfaceThread = wait ? QThread::currentThread() : nullptr;
    m_interfaceWait = std::move(wait);
}

bool TExtFtp::onInterfaceThread() const
{
    return m_interfaceWait && QThread::currentThread() == m_interfaceThread;
}

bool TExtFtp::serveInterface() const
{
    if (!onInterfaceThread())
        return false;
    // The wait's answer, whether the user cancelled, is dropped here; true only says that the wait
    // ran.
    m_interfaceWait();
    return true;
}

// Every wait of the client asks this between its short polls.
bool TExtFtp::waitAborted() const
{
    // On this thread the interface wait alone decides, during transfers as well as connects; the
    // cancel flag is not asked.
    if (onInterfaceThread())
        return m_interfaceWait();
    return m_connecting && (m_cancelConnect || (m_cancelCheck && m_cancelCheck()));
}

void TExtFtp::pause200() const
{
    QThread::msleep(200);
}

bool TExtFtp::certificateAccepted()
{
    // Mode 2 demands the stored fingerprint, in either letter case. Other modes ask OnConfirmCert,
    // and with no handler set the certificate is refused.
    if (VerifyPeerMode == 2)
        return m_fingerprint.compare(PeerFingerprint, Qt::CaseInsensitive) == 0;
    return OnConfirmCert && OnConfirmCert(m_certInfo);
}

bool TExtFtp::DoConnect(int nRepeat, bool verify)
{
    m_idError.clear();
    const ftp::TLoginData &login = m_client.settings().login;
    m_log.status(u"Connection to FTP server: %1:%2"_s.arg(login.host).arg(login.port));
    ValidDirectoryListing = false;
    bool connected = false;
    // With nRepeat 3 there are at most three connects and two pauses; 0 or less still makes one.
    // The last attempt leaves before the pause.
    for (int attempt = std::max(1, nRepeat); attempt > 0; --attempt) {
        connected = Connect();
        if (connected || m_cancelConnect || (m_cancelCheck && m_cancelCheck()) || attempt == 1)
            break;
        pause200();
        m_client.disconnect();
    }
    if (!connected) {
        m_log.error(u"Reported error: "_s + m_idError);
        return false;
    }
    if (verify && VerifyPeerMode > 0 && m_client.tlsActive() && !certificateAccepted()) {
        m_client.disconnect();
        // Assigned directly, since setLastError would keep the text of an earlier attempt that
        // failed before this one connected.
        m_idError = tx("Error verifying server certificate");
        return false;
    }
    // With ForceUtf8 set, Connect has already sent this command.
    if (!ForceUtf8 && UseOpts && m_utf8Feature)
        m_client.command(u"OPTS UTF8 ON"_s);
    return ReadCurrentDir(m_dir);
}

bool TExtFtp::ReConnect(const QString &dir, bool check, bool updateList)
{
    // A live connection is left as it is: neither the directory nor the listing is touched.
    if (check && Connected())
        return true;
    m_client.disconnect();
    if (!DoConnect(3, false))
        return false;
    ChangeToDir(dir);
    if (updateList)
        GetFileList();
    return true;
}

void TExtFtp::LogReconnect()
{
    m_log.error(u"Trying to reconnect"_s + u" - "_s + m_idError);
    pause200();
}

// A broken connection is worth a reconnect; the caller counts them.
bool TExtFtp::reconnectAfter(const TFtpStatus &status, bool updateList)
{
    // Must come first: LogReconnect writes this text to the log, and DoConnect then clears it.
    setLastError(status.message);
    LogReconnect();
    return ReConnect(m_currentDir, false, updateList);
}

QString TExtFtp::lastError()
{
    // Without a stored error the server's last reply is shown instead. The text is built before
    // the clearing below, which makes room for the next error.
    const QString text = m_idError.isEmpty() ? tx("Last FTP response: ") + LastResponseString()
                                             : tx("Reported error: ") + m_idError;
    m_idError.clear();
    return text;
}

void TExtFtp::setLastError(const QString &text)
{
    // Later errors are often consequences of the first, so the first stays until it is read or
    // cleared.
    if (!m_idError.isEmpty())
        return;
    QString clean = text.trimmed();
    clean.remove(u'\r');
    clean.remove(u'\n');
    m_idError = clean;
}

QString TExtFtp::LastResponseString() const
{
    const ftp::TFtpReply &reply = m_client.lastReply();
    QString text = QString::number(reply.code);
    if (!reply.lines.isEmpty())
        text += u' ' + reply.firstLine();
    // Reply 550 "No such file" with the error "Timeout" gives "550 No such file (Timeout)"; an
    // error already within the reply is not repeated.
    if (!m_idError.isEmpty() && !text.contains(m_idError, Qt::CaseInsensitive))
        text += u" ("_s + m_idError + u')';
    return text;
}

QString TExtFtp::ServerName() const
{
    const ftp::TLoginData &login = m_client.settings().login;
    const QString scheme = m_canUseTls ? u"ftps"_s : u"ftp"_s;
    if (UseIPv6())
        return scheme + u"://["_s + login.host + u"]:"_s + QString::number(login.port);
    return scheme + u"://"_s + login.host + u':' + QString::number(login.port);
}

} // namespace relayon
