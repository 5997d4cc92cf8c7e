#pragma once

#include "ftp/wire/ControlConnection.h"

#include <functional>
#include <optional>

namespace relayon::ftp {

// How a proxy in front of the server takes the login.
enum class TProxyMethod {
    None,
    UserSite,           // USER user@server
    Site,               // proxy login, SITE server, then the user's login
    Open,               // proxy login, OPEN server, then the user's login
    UserPass,           // USER user@proxyuser@server, PASS pass@proxypass
    Transparent,        // proxy login, then the user's login unchanged
    UserHostFirewallId, // USER user@server proxyuser, PASS pass, ACCT proxypass
    Unsupported,
};

struct TProxySettings {
    QString host;
    quint16 port = 2121;
    QString user;
    QByteArray password;
    TProxyMethod method = TProxyMethod::None;
};

// Who to log in as, where, and through which proxy.
struct TLoginData {
    QString host;      // the FTP server
    quint16 port = 21; // the FTP server's port
    QString user;
    QByteArray password;
    TProxySettings proxy;
};

// The secrets of a login that the server or the proxy may ask for.
enum class TLoginSecret { Password, ProxyPassword };

// Gives a secret that the login data lacks, once the server or the proxy
// asks for it (331 after USER, 332 for an account); none declines it.
using TSecretPrompt = std::function<std::optional<QByteArray>(TLoginSecret secret)>;

// How a login dialogue ended when it did not: the secret the server
// refused (530 or 430 to PASS or ACCT), or the one the prompt declined.
struct TLoginRefusal {
    std::optional<TLoginSecret> refused;
    std::optional<TLoginSecret> declined;
};

// True when the proxy method needs the connection to go to the proxy
// instead of the server.
bool ConnectsToProxy(const TProxySettings &proxy);

// Runs the login dialogue for the proxy method (or a plain USER/PASS/ACCT
// without a proxy) on a connection that has read the greeting. A refused
// login is a Reply failure carrying the server's answer. A secret the
// login data lacks is asked of `prompt` when the server asks for it
// (without a prompt it goes empty); a declined one ends the login as
// Aborted. `refusal` says which secret ended it, if one did.
TFtpStatus Login(TControlConnection &control, const TLoginData &login, int timeoutMs,
                 const TSecretPrompt &prompt = {}, TLoginRefusal *refusal = nullptr);

} // namespace relayon::ftp
