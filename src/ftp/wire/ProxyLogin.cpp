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

// The secrets one PASS or ACCT carries, joined by "@" (the proxy method
// that logs in to both at once sends "pass@proxypass").
using TSecretParts = QList<TLoginSecret>;

// One login dialogue on a connection: its commands and the secrets they
// carry, each asked for once the server asks for it.
class TLoginDialogue {
public:
    TLoginDialogue(TControlConnection &c, const TLoginData &login, int timeoutMs, const TSecretPrompt &prompt,
                   TLoginRefusal &refusal)
        : m_c(c), m_login(login), m_timeoutMs(timeoutMs), m_prompt(prompt), m_refusal(refusal)
    {
    }

    // USER, then PASS when asked, then ACCT when asked.
    TFtpStatus userPass(const QString &user, const TSecretParts &password,
                        std::optional<TLoginSecret> account = std::nullopt);
    TFtpStatus command(const QString &line);

private:
    std::optional<QByteArray> secret(TLoginSecret which);
    std::optional<QByteArray> joined(const TSecretParts &parts);
    TFtpStatus send(const QString &command, const QByteArray &text, const TSecretParts &parts, TFtpReply &reply);

    TControlConnection &m_c;
    const TLoginData &m_login;
    int m_timeoutMs;
    const TSecretPrompt &m_prompt;
    TLoginRefusal &m_refusal;
};

// The password and the account are bytes in the system's code page and go
// to the server as they are.
std::optional<QByteArray> TLoginDialogue::secret(TLoginSecret which)
{
    const QByteArray &given = which == TLoginSecret::Password ? m_login.password : m_login.proxy.password;
    if (!given.isEmpty() || !m_prompt)
        return given;
    std::optional<QByteArray> typed = m_prompt(which);
    if (!typed)
        m_refusal.declined = which;
    return typed;
}

std::optional<QByteArray> TLoginDialogue::joined(const TSecretParts &parts)
{
    QByteArray text;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<QByteArray> part = secret(parts[i]);
        if (!part)
            return std::nullopt;
        text += (i > 0 ? "@" : "") + *part;
    }
    return text;
}

TFtpStatus TLoginDialogue::send(const QString &command, const QByteArray &text, const TSecretParts &parts,
                                TFtpReply &reply)
{
    const TFtpStatus status = m_c.exchange(command, text, reply, m_timeoutMs);
    // 530 "Not logged in" (430 on some servers) right after a secret: that
    // secret was wrong.
    if (status.ok() && (reply.code == 530 || reply.code == 430) && !parts.isEmpty())
        m_refusal.refused = parts.first();
    return status;
}

TFtpStatus TLoginDialogue::userPass(const QString &user, const TSecretParts &password,
                                    std::optional<TLoginSecret> account)
{
    TFtpReply reply;
    TFtpStatus status = m_c.exchange(u"USER "_s + user, reply, m_timeoutMs);
    if (!status.ok())
        return status;
    if (reply.code == 331) {
        const std::optional<QByteArray> text = joined(password);
        if (!text)
            return TFtpStatus::fail(TFtpErrorKind::Aborted, u"No password was given."_s);
        status = send(u"PASS"_s, *text, password, reply);
        if (!status.ok())
            return status;
    }
    if (reply.code == 332) {
        const std::optional<QByteArray> text = account ? joined({*account}) : QByteArray();
        if (!text)
            return TFtpStatus::fail(TFtpErrorKind::Aborted, u"No password was given."_s);
        if (text->isEmpty())
            return refused(reply);
        status = send(u"ACCT"_s, *text, {*account}, reply);
        if (!status.ok())
            return status;
    }
    return reply.code == 230 || reply.code == 202 ? TFtpStatus::success() : refused(reply);
}

TFtpStatus TLoginDialogue::command(const QString &line)
{
    TFtpReply reply;
    TFtpStatus status = m_c.exchange(line, reply, m_timeoutMs);
    if (!status.ok())
        return status;
    return reply.isError() ? refused(reply) : TFtpStatus::success();
}

} // namespace

bool ConnectsToProxy(const TProxySettings &proxy)
{
    return proxy.method != TProxyMethod::None && !proxy.host.isEmpty();
}

TFtpStatus Login(TControlConnection &c, const TLoginData &login, int timeoutMs, const TSecretPrompt &prompt,
                 TLoginRefusal *refusal)
{
    TLoginRefusal unused;
    TLoginDialogue d(c, login, timeoutMs, prompt, refusal ? *refusal : unused);
    const QString &user = login.user;
    const QString &proxyUser = login.proxy.user;
    const TSecretParts pass{TLoginSecret::Password};
    const TSecretParts proxyPass{TLoginSecret::ProxyPassword};
    if (!ConnectsToProxy(login.proxy))
        return d.userPass(user, pass);

    switch (login.proxy.method) {
    case TProxyMethod::UserSite: // USER user@site
        return d.userPass(user + u'@' + serverAddress(login), pass);
    case TProxyMethod::Site: { // log on to the proxy, SITE server, then the user
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = d.userPass(proxyUser, proxyPass);
            if (!status.ok())
                return status;
        }
        TFtpStatus status = d.command(u"SITE "_s + serverAddress(login));
        return status.ok() ? d.userPass(user, pass) : status;
    }
    case TProxyMethod::Open: { // log on to the proxy, OPEN server, then the user
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = d.userPass(proxyUser, proxyPass);
            if (!status.ok())
                return status;
        }
        TFtpStatus status = d.command(u"OPEN "_s + serverAddress(login));
        return status.ok() ? d.userPass(user, pass) : status;
    }
    case TProxyMethod::UserPass: // USER user@proxyuser@server, PASS pass@proxypass
        return d.userPass(user + u'@' + proxyUser + u'@' + serverAddress(login),
                          {TLoginSecret::Password, TLoginSecret::ProxyPassword});
    case TProxyMethod::Transparent: { // proxy login, then the server's login unchanged
        if (!proxyUser.isEmpty()) {
            TFtpStatus status = d.userPass(proxyUser, proxyPass);
            if (!status.ok())
                return status;
        }
        return d.userPass(user, pass);
    }
    case TProxyMethod::UserHostFirewallId: // USER user@server proxyuser, PASS pass, ACCT proxypass
        return d.userPass(user + u'@' + serverAddress(login) + u' ' + proxyUser, pass, TLoginSecret::ProxyPassword);
    default:
        return TFtpStatus::fail(TFtpErrorKind::Other, u"This proxy method is not supported."_s);
    }
}

} // namespace relayon::ftp
