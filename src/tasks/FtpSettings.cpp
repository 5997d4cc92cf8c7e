/*
 * Translates the protocol and SSH login enums to and from their task file names, and builds the
 * address shown for a server. Both directions share one name table per enum, indexed by the enum's
 * value.
 */
#include "tasks/FtpSettings.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

// The order matters: a name's position is the ordinal of its enum value.
constexpr QLatin1StringView kProtocolNames[] = {"FTP"_L1, "SFTP"_L1};
constexpr QLatin1StringView kSshAuthNames[] = {"password"_L1, "key"_L1, "agent"_L1};

template <typename E, size_t N>
E fromName(const QLatin1StringView (&names)[N], const QString &name)
{
    for (size_t i = 0; i < N; ++i) {
        if (name.compare(names[i], Qt::CaseInsensitive) == 0)
            return E(i);
    }
    return E(0);
}

} // namespace

QString ProtocolName(TServerProtocol protocol)
{
    return kProtocolNames[size_t(protocol)];
}

TServerProtocol ProtocolFromName(const QString &name)
{
    return fromName<TServerProtocol>(kProtocolNames, name);
}

QString SshAuthName(TSshAuth auth)
{
    return kSshAuthNames[size_t(auth)];
}

TSshAuth SshAuthFromName(const QString &name)
{
    return fromName<TSshAuth>(kSshAuthNames, name);
}

QString FtpServerUrl(const TFtpParams &par, bool withDirectory)
{
    const QString scheme = par.Protocol == TServerProtocol::Sftp ? u"sftp://"_s
                           : par.SecureMode > 0                  ? u"ftps://"_s
                                                                 : u"ftp://"_s;
    QString url = scheme + par.Host + u':' + QString::number(par.Port);
    if (withDirectory)
        url += u'/' + par.Directory;
    return url;
}

} // namespace relayon
