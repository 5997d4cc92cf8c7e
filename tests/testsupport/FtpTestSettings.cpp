#include "testsupport/FtpTestSettings.h"

#include <QCoreApplication>

namespace relayon::test {

TFtpSettings TaskServerFor(const FtpTestServer &server, qint32 id, const QString &host, quint16 port)
{
    TFtpSettings s;
    s.ID = id;
    s.FtpPar.Host = host.isEmpty() ? server.host() : host;
    s.FtpPar.Port = port == 0 ? server.port() : port;
    s.FtpPar.Username = server.user();
    s.FtpPar.Password = server.password().toUtf8();
    s.FtpPar.Directory = server.remoteDir();
    s.FtpPar.Passive = true;
    // Explicit and implicit TLS both give 2; only a plain server gives 0.
    s.FtpPar.SecureMode = server.options().tls == FtpServerTls::None ? 0 : 2;
    return s;
}

TFtpParams ClientParamsFor(const FtpTestServer &server, const QString &host, quint16 port)
{
    TFtpParams par;
    par.Host = host.isEmpty() ? server.host() : host;
    par.Port = port == 0 ? server.port() : port;
    par.Username = server.user();
    par.ConnTimeout = 5000;
    par.ResponseTimeOut = 5000;
    return par;
}

void LogInTo(ftp::TFtpClientSettings &settings, const FtpTestServer &server)
{
    // Only these fields are written; whatever else the caller has set in settings stays as it is.
    settings.login.host = server.host();
    settings.login.port = server.port();
    settings.login.user = server.user();
    settings.login.password = server.password().toUtf8();
    settings.connectTimeoutMs = settings.readTimeoutMs = settings.transferTimeoutMs = 5000;
}

TRemoteTargetHooks QuietTargetHooks()
{
    return {[] {
                QCoreApplication::processEvents();
                return false;
            },
            [] { return false; }, [](const QString &, const QString &) { return std::nullopt; },
            [] { return false; }};
}

} // namespace relayon::test
