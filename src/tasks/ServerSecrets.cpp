/*
 * Derives the names under which a server's secrets are found outside the task file, and reads them
 * from the environment. A variable name is a prefix for the kind of secret plus the host in a
 * restricted alphabet; the keyring entry is built from the login instead.
 */
#include "tasks/ServerSecrets.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

QString variablePrefix(TServerSecret secret)
{
    switch (secret) {
    case TServerSecret::Password:
        return u"RELAYON_PASSWORD_"_s;
    case TServerSecret::KeyPassphrase:
        return u"RELAYON_PASSPHRASE_"_s;
    case TServerSecret::ProxyPassword:
        return u"RELAYON_PROXY_PASSWORD_"_s;
    }
    return {};
}

bool isVariableChar(QChar c)
{
    // Plain ranges, because QChar's letter tests would also accept letters outside ASCII.
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString ServerVariableName(const QString &name)
{
    // "ftp.example.com" becomes "FTP_EXAMPLE_COM".
    QString result = name.toUpper();
    for (QChar &c : result) {
        if (!isVariableChar(c))
            c = u'_';
    }
    return result;
}

QString SecretVariable(TServerSecret secret, const TFtpParams &par)
{
    return variablePrefix(secret) + ServerVariableName(par.Host);
}

QString MissingSecretText(TServerSecret secret, const TFtpParams &par)
{
    return SafeFormat(tx("No password was given for server \"%s\": set the environment variable %s"),
                      {par.Host, SecretVariable(secret, par)});
}

std::optional<QByteArray> SecretFromEnvironment(const QString &variable)
{
    // Latin-1 loses nothing for names made by `SecretVariable`, which are pure ASCII.
    const QByteArray value = qgetenv(variable.toLatin1().constData());
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString KeyringEntry(const TFtpParams &par)
{
    return par.Username + u'@' + par.Host + u':' + QString::number(par.Port);
}

} // namespace relayon
