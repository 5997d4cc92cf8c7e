#include "ftp/ExtFtp.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

// The callback reads m_currentDir when it is called, so a transfer returns to the folder in use at
// that moment, not the one at construction.
TExtFtp::TExtFtp()
    : m_session(m_log), m_transfers(m_session, [this](bool onlyIfLost) {
          return ReConnect(m_currentDir, onlyIfLost, true);
      })
{
}

TExtFtp::TExtFtp(const QString &path, const QString &root, const QString &cert, const QString &key,
                 const QByteArray &pwd)
    : TExtFtp()
{
    // An empty name stays empty; otherwise the bare path would pass for a configured file.
    auto full = [&path](const QString &name) { return name.isEmpty() ? QString() : path + name; };
    m_session.setCertificates(full(root), full(cert), full(key), pwd);
}

TExtFtp::~TExtFtp() = default;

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
    default:
        // An unknown mode must not turn into None, which would stand for no proxy at all.
        return ftp::TProxyMethod::Unsupported;
    }
}

} // namespace

void TExtFtp::setProxy(const TFtpProxyParams &proxy)
{
    m_session.client().settings().login.proxy = {proxy.Server, quint16(proxy.Port), proxy.Username, proxy.Password, proxyMethodOf(proxy.Mode)};
}

// Every field of a server that this client has a setting for; a run and
// the tests configure a client only through here, so a setting of the task
// cannot be left out of a run again. The password and the proxy are the
// login's, which may ask for them.
void TExtFtp::ApplyServerSettings(const TFtpParams &par)
{
    m_session.setSecureTransfer(par.SecureMode);
    ftp::TFtpClientSettings &s = m_session.client().settings();
    s.login.host = par.Host;
    s.login.port = quint16(par.Port);
    s.login.user = par.Username;
    s.passive = par.Passive;
    s.ipv6 = par.UseIPv6;
    s.useHost = par.UseHost;
    TFtpConnectOptions &o = m_session.options();
    o.ForceUtf8 = par.ForceUtf8;
    o.UseKeepAlive = par.KeepAlive != 0;
    o.UseOpts = par.UseOpts;
    o.UseExts = par.UseExts;
    o.VerifyPeerMode = par.CertVerify;
    o.PeerFingerprint = par.Fingerprint;
    m_log.setActive(par.WriteLog);
    m_names = {par.CaseMode, par.Quotes, par.InvalidChars};
    m_timeOffset = par.UseTimeOffset ? par.TimeOffset : 0;
    // A host that drops the connection request, or takes it and never
    // greets, is given up after the server's own connect time-out.
    if (par.ConnTimeout > 0)
        s.connectTimeoutMs = par.ConnTimeout;
    // Without a response time-out of its own a server gets a minute for
    // each reply, and a transfer as long between two blocks.
    s.readTimeoutMs = par.ResponseTimeOut;
    s.transferTimeoutMs = 0;
}

TFtpStatus TExtFtp::DoConnect(int nRepeat, bool verify)
{
    // A listing from the earlier connection must not answer for the new one.
    m_listing.invalidate();
    if (const TFtpStatus status = m_session.logIn(nRepeat, verify); !status.ok())
        return status;
    return ReadCurrentDir(m_dir);
}

// With `check`, a live connection is kept and neither folder nor listing is touched. Otherwise
// success means that the login worked: the results of the folder change and the listing are not
// passed on.
TFtpStatus TExtFtp::ReConnect(const QString &dir, bool check, bool updateList)
{
    if (check && Connected())
        return TFtpStatus::success();
    m_session.disconnect();
    if (const TFtpStatus status = DoConnect(3, false); !status.ok())
        return status;
    ChangeToDir(dir);
    if (updateList)
        GetFileList();
    return TFtpStatus::success();
}

// A broken connection is worth a reconnect; the caller counts them.
TFtpStatus TExtFtp::reconnectAfter(const TFtpStatus &status, bool updateList)
{
    m_session.noteReconnect(status);
    // `check` is false here, so even a connection that still looks alive is dropped and made anew.
    return ReConnect(m_currentDir, false, updateList);
}

} // namespace relayon
