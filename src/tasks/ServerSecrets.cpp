#include "tasks/ServerSecrets.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QList>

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

bool isAsciiAlnum(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

char32_t asciiUpper(char32_t c)
{
    return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
}

// A dot between two letters or digits is the only character written as a
// single "_"; every other "_" of a name belongs to an escape "__<hex>_".
bool isPlainDot(const QList<uint> &chars, qsizetype i)
{
    return chars[i] == u'.' && i > 0 && i + 1 < chars.size() && isAsciiAlnum(chars[i - 1])
        && isAsciiAlnum(chars[i + 1]);
}

} // namespace

QString ServerVariableName(const QString &name)
{
    const QList<uint> chars = name.toUcs4();
    QString result;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (isAsciiAlnum(c))
            result += QChar(asciiUpper(c));
        else if (isPlainDot(chars, i))
            result += u'_';
        else
            result += u"__"_s + QString::number(uint(c), 16).toUpper() + u'_';
    }
    return result;
}

bool IsPlainServerName(const QString &name)
{
    return !ServerVariableName(name).contains(u"__"_s);
}

QString SecretVariable(TServerSecret secret, const TFtpParams &par)
{
    return variablePrefix(secret) + ServerVariableName(par.Host);
}

QStringList SecretVariables(TServerSecret secret, const TFtpParams &par)
{
    QStringList variables;
    if (!par.Username.isEmpty())
        variables << variablePrefix(secret) + ServerVariableName(par.Username + u'@' + par.Host);
    variables << SecretVariable(secret, par);
    return variables;
}

QString MissingSecretText(TServerSecret secret, const TFtpParams &par)
{
    QString text = SafeFormat(tx("No password was given for server \"%s\": set the environment variable %s"),
                              {par.Host, SecretVariable(secret, par)});
    if (!IsPlainServerName(par.Host))
        text += u' ' + tx("(in the name, every character of the host other than a letter, a digit or a dot "
                          "between them is written as \"__\", its Unicode number in hex and \"_\")");
    return text;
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
