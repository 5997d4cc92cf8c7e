#include "sftp/SshCommand.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr qint32 kDefaultSshPort = 22;

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString FieldProblem(const QString &value, const QString &field)
{
    if (value.startsWith(u'-'))
        return SafeFormat(tx("A field of the SFTP server begins with \"-\" and would be taken for an option of ssh (%s: \"%s\"); nothing was started."),
                          {field, value});
    if (HasControlCharacter(value))
        return SafeFormat(tx("A field of the SFTP server holds a line break or another control character (%s); nothing was started."),
                          {field});
    return {};
}

// ssh expands "%" tokens in file names of its configuration.
QString KeepPercent(const QString &path)
{
    QString kept = path;
    kept.replace(u"%"_s, u"%%"_s);
    return kept;
}

QString ConnectTimeoutOption(int timeoutMs)
{
    const int seconds = timeoutMs <= 0 ? 20 : (timeoutMs + 999) / 1000;
    return u"-oConnectTimeout=%1"_s.arg(seconds);
}

// What both ssh runs share: where, as whom, with which files.
QStringList CommonArguments(const TSshEndpoint &endpoint, const TSshFiles &files)
{
    QStringList args;
    if (!files.configFile.isEmpty())
        args << u"-F"_s << files.configFile;
    args << ConnectTimeoutOption(endpoint.connectTimeoutMs);
    if (endpoint.port > 0)
        args << u"-p"_s << QString::number(endpoint.port);
    if (!endpoint.user.isEmpty())
        args << u"-l"_s << endpoint.user;
    return args;
}

QStringList KnownHostsArguments(const QString &userFile, bool onlyUserFile)
{
    QStringList args;
    if (const auto value = SshFileOptionValue(userFile); value && !userFile.isEmpty())
        args << u"-oUserKnownHostsFile="_s + *value;
    if (onlyUserFile)
        args << u"-oGlobalKnownHostsFile=/dev/null"_s;
    return args;
}

} // namespace

TSshEndpoint SshEndpointOf(const TFtpParams &par)
{
    TSshEndpoint endpoint;
    endpoint.host = par.Host;
    endpoint.port = par.Port == kDefaultSshPort ? 0 : par.Port;
    endpoint.user = par.Username;
    if (par.SshAuth == TSshAuth::KeyFile) {
        endpoint.keyFile = par.KeyFile;
        endpoint.keyPassphrase = par.KeyPassphrase;
    }
    if (par.SshAuth == TSshAuth::Password)
        endpoint.password = par.Password;
    endpoint.pinnedHostKey = par.HostKey.trimmed();
    endpoint.connectTimeoutMs = par.ConnTimeout;
    return endpoint;
}

QString SshEndpointProblem(const TSshEndpoint &endpoint)
{
    if (endpoint.host.isEmpty())
        return tx("The SFTP server has no host name; nothing was started.");
    const std::pair<QString, QString> fields[] = {
        {endpoint.host, tx("host")}, {endpoint.user, tx("user")}, {endpoint.keyFile, tx("key file")}};
    for (const auto &[value, field] : fields) {
        if (QString problem = FieldProblem(value, field); !problem.isEmpty())
            return problem;
    }
    if (endpoint.port < 0 || endpoint.port > 65535)
        return SafeFormat(tx("The port %d of the SFTP server is not a port number; nothing was started."), {endpoint.port});
    return {};
}

std::optional<QString> SshFileOptionValue(const QString &path)
{
    if (path.contains(u'"') || HasControlCharacter(path))
        return std::nullopt;
    return u"\""_s + KeepPercent(path) + u"\""_s;
}

QStringList SshSftpArguments(const TSshEndpoint &endpoint, const TSshFiles &files)
{
    // Our prompts come from the askpass program, which BatchMode would
    // silence; a prompt nobody can answer is declined there instead.
    QStringList args = {u"-oBatchMode=no"_s, u"-oStrictHostKeyChecking=yes"_s, u"-oServerAliveInterval=15"_s,
                        u"-oServerAliveCountMax=3"_s, u"-oLogLevel=VERBOSE"_s};
    // As OpenSSH's own sftp client starts it: nothing else rides along.
    args << u"-oForwardX11=no"_s << u"-oForwardAgent=no"_s << u"-oPermitLocalCommand=no"_s
         << u"-oClearAllForwardings=yes"_s << u"-oRequestTTY=no"_s;
    args << KnownHostsArguments(files.userKnownHosts, files.onlyUserKnownHosts);
    if (!endpoint.pinnedHostKey.isEmpty()) {
        // A shared master connection was checked against other keys, if at all.
        args << u"-oUpdateHostKeys=no"_s << u"-oKnownHostsCommand=none"_s << u"-oControlMaster=no"_s
             << u"-oControlPath=none"_s;
    }
    args << CommonArguments(endpoint, files);
    if (!endpoint.keyFile.isEmpty())
        args << u"-i"_s << KeepPercent(endpoint.keyFile) << u"-oIdentitiesOnly=yes"_s;
    args << u"-s"_s << u"--"_s << endpoint.host << u"sftp"_s;
    return args;
}

QStringList SshProbeArguments(const TSshEndpoint &endpoint, const TSshFiles &files, const QString &knownHosts,
                              const QStringList &excludedAlgorithms)
{
    QStringList args = {u"-oBatchMode=yes"_s, u"-oStrictHostKeyChecking=accept-new"_s,
                        u"-oHashKnownHosts=no"_s, u"-oCheckHostIP=no"_s, u"-oUpdateHostKeys=no"_s,
                        u"-oKnownHostsCommand=none"_s, u"-oPreferredAuthentications=none"_s,
                        u"-oControlMaster=no"_s, u"-oControlPath=none"_s, u"-oClearAllForwardings=yes"_s,
                        u"-oPermitLocalCommand=no"_s, u"-oForwardX11=no"_s, u"-oForwardAgent=no"_s};
    args << KnownHostsArguments(knownHosts, true);
    if (!excludedAlgorithms.isEmpty())
        args << u"-oHostKeyAlgorithms=-"_s + excludedAlgorithms.join(u',');
    args << CommonArguments(endpoint, files);
    args << u"-N"_s << u"--"_s << endpoint.host;
    return args;
}

} // namespace relayon::sftp
