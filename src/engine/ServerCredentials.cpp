#include "engine/ServerCredentials.h"

#include "base/SafeFormat.h"
#include "engine/RunReporter.h"
#include "platform/Translate.h"

namespace relayon {

namespace {

constexpr int kLogIndent = 4;

// SFTP with a key file needs no password, so neither the environment nor the keyring is asked for
// one.
bool needsPassword(const TFtpParams &par)
{
    return par.Protocol == TServerProtocol::Ftp || par.SshAuth == TSshAuth::Password;
}

bool needsPassphrase(const TFtpParams &par)
{
    return par.Protocol == TServerProtocol::Sftp && par.SshAuth == TSshAuth::KeyFile;
}

// The proxy settings count for FTP alone; an SFTP server never gets a proxy password here,
// whatever its proxy mode.
bool needsProxyPassword(const TFtpParams &par)
{
    return par.Protocol == TServerProtocol::Ftp && par.Proxy.Mode != TIdFtpProxyType::fpcmNone;
}

// The log line of a secret taken from the environment: the variable's
// name, never its value.
QString fromEnvironmentText(TServerSecret secret)
{
    switch (secret) {
    case TServerSecret::Password:
        return tx("Password of server \"%s\" taken from the environment variable %s");
    case TServerSecret::KeyPassphrase:
        return tx("Key passphrase of server \"%s\" taken from the environment variable %s");
    case TServerSecret::ProxyPassword:
        return tx("Proxy password of server \"%s\" taken from the environment variable %s");
    }
    return {};
}

// An absent value keeps what the target holds, but a value that is present and empty overwrites
// it.
void fill(QByteArray &target, const std::optional<QByteArray> &found)
{
    if (found)
        target = *found;
}

} // namespace

TServerCredentials::TServerCredentials(TRunReporter &reporter)
    : TServerCredentials(reporter, TSecretStore(kKeyringService))
{
}

TServerCredentials::TServerCredentials(TRunReporter &reporter, TSecretStore keyring)
    : m_reporter(reporter), m_keyring(std::move(keyring))
{
}

void TServerCredentials::apply(const TFtpSettings &server, TFtpParams &par)
{
    // The result is kept per server ID even when nothing was found, so the lookups and their log
    // lines happen once per server. Settings changed under the same ID later are not looked up
    // again.
    auto found = m_found.find(server.ID);
    if (found == m_found.end())
        found = m_found.emplace(server.ID, resolve(server.FtpPar)).first;
    fill(par.Password, found->second.password);
    fill(par.KeyPassphrase, found->second.passphrase);
    fill(par.Proxy.Password, found->second.proxyPassword);
}

TServerCredentials::TSecrets TServerCredentials::resolve(const TFtpParams &par)
{
    TSecrets secrets;
    if (needsPassword(par)) {
        secrets.password = fromEnvironment(TServerSecret::Password, par);
        // The order of precedence: the environment wins even over a password in the settings, and
        // the keyring is asked when the environment gave none, the settings allow it and their own
        // password is empty.
        if (!secrets.password && par.Keyring && par.Password.isEmpty())
            secrets.password = fromKeyring(par);
    }
    if (needsPassphrase(par))
        secrets.passphrase = fromEnvironment(TServerSecret::KeyPassphrase, par);
    if (needsProxyPassword(par))
        secrets.proxyPassword = fromEnvironment(TServerSecret::ProxyPassword, par);
    return secrets;
}

std::optional<QByteArray> TServerCredentials::fromEnvironment(TServerSecret secret, const TFtpParams &par)
{
    for (const QString &variable : SecretVariables(secret, par)) {
        if (std::optional<QByteArray> value = SecretFromEnvironment(variable)) {
            m_reporter.writeLogLine(kLogIndent, SafeFormat(fromEnvironmentText(secret), {par.Host, variable}));
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> TServerCredentials::fromKeyring(const TFtpParams &par)
{
    const QString entry = KeyringEntry(par);
    const TSecretResult result = m_keyring.read(entry);
    QString line;
    switch (result.kind) {
    case TSecretResult::TKind::Ok:
        line = SafeFormat(tx("Password of server \"%s\" taken from the system keyring (%s)"), {par.Host, entry});
        break;
    case TSecretResult::TKind::NotFound:
        line = SafeFormat(tx("The system keyring holds no password of server \"%s\" (%s)"), {par.Host, entry});
        break;
    case TSecretResult::TKind::Failed:
        line = SafeFormat(tx("The system keyring could not be reached for the password of server \"%s\": %s"),
                          {par.Host, result.error});
        break;
    }
    // A missing entry or an unreachable keyring is logged as a plain line, not noted as a failure,
    // so the run is not marked as failed here. The caller gets nullopt in both cases.
    m_reporter.writeLogLine(kLogIndent, line);
    if (!result.ok())
        return std::nullopt;
    return result.secret;
}

} // namespace relayon
