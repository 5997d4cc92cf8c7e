#pragma once

#include "tasks/FtpSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace relayon {

// The secrets a server may need, each of which can come from outside the
// task file.
enum class TServerSecret : qint32 { Password, KeyPassphrase, ProxyPassword };

// How a server is named in its environment variables: ASCII letters in
// upper case and digits as they are, a dot between two of them as "_", and
// every other character (a hyphen, "_", ":", a letter outside ASCII, a
// leading or doubled dot) as "__", its Unicode number in hex and "_". So
// "ftp.example.com" gives FTP_EXAMPLE_COM, "my-host" MY__2D_HOST, and two
// hosts that differ in more than the case of ASCII letters never share a
// name: a look-alike host cannot read another server's secret. Task files
// keep no display name, so the host names the server, the same in the
// window and on a terminal.
QString ServerVariableName(const QString &name);

// True when the host's variable name has no escapes, as for most hosts.
bool IsPlainServerName(const QString &name);

// "RELAYON_PASSWORD_<SERVER>", "RELAYON_PASSPHRASE_<SERVER>",
// "RELAYON_PROXY_PASSWORD_<SERVER>".
QString SecretVariable(TServerSecret secret, const TFtpParams &par);

// The variables a run reads for the secret, in order: the login's own
// (user and host, "deploy@ftp.example.com" named as ServerVariableName
// names it: DEPLOY__40_FTP_EXAMPLE_COM), so two logins on one host can
// have secrets of their own, then the host's (SecretVariable). The login
// is the server's, for its proxy password too.
QStringList SecretVariables(TServerSecret secret, const TFtpParams &par);

// Why a server was not tried when a secret was missing and nobody gave it:
// names the variable that gives it to a run nobody can be asked in.
QString MissingSecretText(TServerSecret secret, const TFtpParams &par);

// The variable's value; none when it is not set or empty.
std::optional<QByteArray> SecretFromEnvironment(const QString &variable);

// The entry of the server's login password in the system keyring: one per
// login, so two tasks with the same login share it and two logins never do.
inline constexpr QLatin1StringView kKeyringService{"relayon"};
QString KeyringEntry(const TFtpParams &par);

} // namespace relayon
