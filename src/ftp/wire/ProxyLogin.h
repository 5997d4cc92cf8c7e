#pragma once

#include "ftp/wire/ControlConnection.h"
#include "tasks/FtpSettings.h"

namespace relayon::ftp {

// Who to log in as, where, and through which proxy.
struct TLoginData {
    QString host;      // the FTP server
    quint16 port = 21; // the FTP server's port
    QString user;
    QByteArray password;
    TFtpProxyParams proxy;
};

// True when the proxy method needs the connection to go to the proxy
// instead of the server.
bool ConnectsToProxy(const TFtpProxyParams &proxy);

// Runs the login dialogue for the proxy method (or a plain USER/PASS/ACCT
// without a proxy) on a connection that has read the greeting. A refused
// login is a Reply failure carrying the server's answer.
TFtpStatus Login(TControlConnection &control, const TLoginData &login, int timeoutMs);

} // namespace relayon::ftp
