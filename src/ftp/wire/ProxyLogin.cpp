#include "ftp/wire/ProxyLogin.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

QString replyText(const TFtpReply &reply)
{
    return QString::number(reply.code) + u' ' + reply.firstLine();
}

TFtpStatus refused(const TFtpReply &reply)
{
    return TFtpStatus::fail(TFtpErrorKind::Reply, replyText(reply));
}

// "host" or "host:port" for the proxy commands that name the server.
QString serverAddress(const TLoginData &login)
{
    return login.port == 21 ? login.host : login.host + u':' + QString::number(login.port);
}

// USER, then PASS when asked, then ACCT when asked.
// The password and the account are bytes in the system's code page and go
// to the server as they are.
TFtpStatus userPass(TControlConnection &c, const QString &user, const QByteArray &password, const QByteArray &account,
                    int timeoutMs)
{
    TFtpReply reply;
    TFtpStatus status = c.exchange(u"USER "_s + user, reply, timeoutMs);
    if (!status.ok())
        return status;
    if (reply.code == 331) {
        status = c.exchange(u"PASS"_s, password, reply, timeoutMs);
        if (!status.ok())
            return status;
    }
    if (reply.code == 332) {
        if (account.isEmpty())
            return TFtpStatus::fail(TFtpErrorKind::Reply, replyText(reply));
        status = c.exchange(u"ACCT"_s, account, reply, timeoutMs);
        if (!status.ok())
            return status;
    }
    return reply.code == 230 || reply.code == 202 ? TFtpStatus::success() : refused(reply);
}

TFtpStatus command(TControlConnection &c, const QString &line, int timeoutMs)
{
    TFtpReply reply;
    TFtpStatus status = c.exchange(line, reply, timeoutMs);
    if (!status.ok())
        return status;
    return reply.isError() ? refused(reply) : TFtpStatus::success();
}

} // namespace

bool ConnectsToProxy(const TProxySettings &proxy)
{
    return proxy.method != TProxyMethod::None && !proxy.host.isEmpty();
}

TFtpStatus Login(TControlConnection &c, const TLoginData &login, int timeoutMs)
{
    const QString user = login.user;
    const QByteArray &pass = login.password;
    const QString proxyUser = login.proxy.user;
    const QByteArray &proxyPass = login.proxy.password;
    if (!ConnectsToProxy(login.proxy))
        return userPass(c, user, pass, QByteArray(), timeoutMs);

    switch (login.proxy.method) {
    case TProxyMethod::UserSite: // USER user@site
        return userPass(c, user + u'@' + serverAddress(login), pass, QByteArray(), timeoutMs);
    case TProxyMethod::Site: { // log on to the proxy, SITE server, then the user
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = userPass(c, proxyUser, proxyPass, QByteArray(), timeoutMs);
            if (!status.ok())
                return status;
        }
        TFtpStatus status = command(c, u"SITE "_s + serverAddress(login), timeoutMs);
        return status.ok() ? userPass(c, user, pass, QByteArray(), timeoutMs) : status;
    }
    case TProxyMethod::Open: { // log on to the proxy, OPEN server, then the user
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = userPass(c, proxyUser, proxyPass, QByteArray(), timeoutMs);
            if (!status.ok())
                return status;
        }
        TFtpStatus status = command(c, u"OPEN "_s + serverAddress(login), timeoutMs);
        return status.ok() ? userPass(c, user, pass, QByteArray(), timeoutMs) : status;
    }
    case TProxyMethod::UserPass: // USER user@proxyuser@server, PASS pass@proxypass
        return userPass(c, user + u'@' + proxyUser + u'@' + serverAddress(login), pass + '@' + proxyPass,
                        QByteArray(), timeoutMs);
    case TProxyMethod::Transparent: { // proxy login, then the server's login unchanged
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = userPass(c, proxyUser, proxyPass, QByteArray(), timeoutMs);
            if (!status.ok())
                return status;
        }
        return userPass(c, user, pass, QByteArray(), timeoutMs);
    }
    case TProxyMethod::UserHostFirewallId: // USER user@server proxyuser, PASS pass, ACCT proxypass
        return userPass(c, user + u'@' + serverAddress(login) + u' ' + proxyUser, pass, proxyPass, timeoutMs);
    default:
        return TFtpStatus::fail(TFtpErrorKind::Other, u"This proxy method is not supported."_s);
    }
}

} // namespace relayon::ftp
