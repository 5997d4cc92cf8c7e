#include "tasks/ServerSchema.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace relayon {
namespace {

using F = TServerField;
using P = TProtocols;
using W = TKeyWrite;
using A = TStoredAs;
using V = TTaskValue;

constexpr qint32 kMaxPort = 65535;

constexpr TTaskKey key(QStringView name, V value = V::Text, qint32 low = 0, qint32 high = 0, bool stopsRun = false)
{
    return {TTaskSection::Ftp, name, value, low, high, stopsRun};
}

// The FTP keys are written for every server, SFTP ones too, as they were
// before SFTP existed; the SSH keys came later and stay out of FTP servers.
constexpr std::array kServerKeys{
    // Common to every protocol.
    TServerKey{F::ID, key(u"ID", V::Number, 0, INT32_MAX, true), P::All, W::Always, A::Number, 0, TDefaultFrom::Index},
    TServerKey{F::Host, key(u"Host"), P::All, W::Always, A::Text},
    TServerKey{F::Port, key(u"Port", V::Number, 1, kMaxPort, true), P::All, W::Always, A::Number, kFtpPort,
               TDefaultFrom::Protocol},
    TServerKey{F::Username, key(u"Username"), P::All, W::Always, A::Text},
    TServerKey{F::Password, key(u"Password"), P::All, W::Always, A::Secret},
    TServerKey{F::Keyring, key(u"Keyring", V::Flag), P::All, W::WhenSet, A::Flag, 0},
    TServerKey{F::Directory, key(u"Directory"), P::All, W::Always, A::RemotePath},
    // FTP only.
    TServerKey{F::SecureMode, key(u"UseFTPS", V::Number, 0, 3), P::Ftp, W::Always, A::Number, 0},
    TServerKey{F::Passive, key(u"Passive", V::Flag), P::Ftp, W::Always, A::Flag, 1},
    TServerKey{F::UseHost, key(u"UseHost", V::Flag), P::Ftp, W::Always, A::Flag, 0},
    TServerKey{F::ForceUtf8, key(u"ForceUtf8", V::Flag), P::Ftp, W::Always, A::Flag, 0},
    // Common: task files from before these keys get the careful way.
    TServerKey{F::UploadTempName, key(u"UploadTempName", V::Flag), P::All, W::Always, A::Flag, 1},
    TServerKey{F::VerifyUploads, key(u"VerifyUploads", V::Flag), P::All, W::Always, A::Flag, 1},
    TServerKey{F::CaseMode,
               key(u"ChangeNames", V::Number, qint32(TTextChange::tcNone), qint32(TTextChange::tcUpper)), P::All,
               W::Always, A::Number, qint32(TTextChange::tcNone)},
    // FTP only: the proxy.
    TServerKey{F::ProxyServer, key(u"ProxyServer"), P::Ftp, W::Always, A::Text},
    TServerKey{F::ProxyPort, key(u"ProxyPort", V::Number, 0, kMaxPort, true), P::Ftp, W::Always, A::Number, 2121},
    TServerKey{F::ProxyUsername, key(u"ProxyUsername"), P::Ftp, W::Always, A::Text},
    TServerKey{F::ProxyPassword, key(u"ProxyPassword"), P::Ftp, W::Always, A::Secret},
    TServerKey{F::ProxyMode,
               key(u"ProxyType", V::Number, qint32(TIdFtpProxyType::fpcmNone),
                   qint32(TIdFtpProxyType::fpcmCustomProxy)),
               P::Ftp, W::Always, A::Number, qint32(TIdFtpProxyType::fpcmNone)},
    // Without the key a server is an FTP server.
    TServerKey{F::Protocol, key(u"Protocol", V::Protocol), P::All, W::WhenSet, A::Name,
               qint32(TServerProtocol::Ftp)},
    // SFTP only.
    TServerKey{F::SshAuth, key(u"SshAuth", V::SshAuth), P::Sftp, W::WhereUsed, A::Name, qint32(TSshAuth::Password)},
    TServerKey{F::KeyFile, key(u"KeyFile"), P::Sftp, W::WhereUsed, A::LocalPath},
    TServerKey{F::KeyPassphrase, key(u"KeyPassphrase"), P::Sftp, W::WhereUsed, A::Secret},
    TServerKey{F::HostKey, key(u"HostKey"), P::Sftp, W::WhereUsed, A::Text},
    // Not in the task file.
    TServerKey{F::Quotes, key(u""), P::Ftp, W::Never, A::Flag, 0},
};

[[noreturn]] void wrongKind(TServerField field)
{
    qFatal("server field %d asked as a kind it is not", int(field));
}

} // namespace

std::span<const TServerKey> ServerKeys()
{
    return kServerKeys;
}

const TServerKey &ServerKeyOf(TServerField field)
{
    const auto it = std::find_if(kServerKeys.begin(), kServerKeys.end(),
                                 [field](const TServerKey &k) { return k.field == field; });
    Q_ASSERT(it != kServerKeys.end());
    return *it;
}

bool UsedBy(const TServerKey &key, TServerProtocol protocol)
{
    const P bit = protocol == TServerProtocol::Sftp ? P::Sftp : P::Ftp;
    return (quint8(key.protocols) & quint8(bit)) != 0;
}

bool FieldUsedBy(TServerField field, TServerProtocol protocol)
{
    return UsedBy(ServerKeyOf(field), protocol);
}

bool StoredFor(const TServerKey &key, TServerProtocol protocol)
{
    switch (key.write) {
    case W::Always:
    case W::WhenSet:
        return true;
    case W::WhereUsed:
        return UsedBy(key, protocol);
    case W::Never:
        return false;
    }
    return false;
}

qint32 ServerKeyDefault(const TServerKey &key, qint32 index, TServerProtocol protocol)
{
    switch (key.defaultFrom) {
    case TDefaultFrom::Table:
        return key.defaultValue;
    case TDefaultFrom::Index:
        return index;
    case TDefaultFrom::Protocol:
        return protocol == TServerProtocol::Sftp ? kSftpPort : kFtpPort;
    }
    return key.defaultValue;
}

QString &ServerText(TFtpSettings &server, TServerField field)
{
    TFtpParams &p = server.FtpPar;
    switch (field) {
    case F::Host:
        return p.Host;
    case F::Username:
        return p.Username;
    case F::Directory:
        return p.Directory;
    case F::ProxyServer:
        return p.Proxy.Server;
    case F::ProxyUsername:
        return p.Proxy.Username;
    case F::KeyFile:
        return p.KeyFile;
    case F::HostKey:
        return p.HostKey;
    default:
        wrongKind(field);
    }
}

const QString &ServerText(const TFtpSettings &server, TServerField field)
{
    return ServerText(const_cast<TFtpSettings &>(server), field);
}

QByteArray &ServerSecret(TFtpSettings &server, TServerField field)
{
    switch (field) {
    case F::Password:
        return server.FtpPar.Password;
    case F::ProxyPassword:
        return server.FtpPar.Proxy.Password;
    case F::KeyPassphrase:
        return server.FtpPar.KeyPassphrase;
    default:
        wrongKind(field);
    }
}

const QByteArray &ServerSecret(const TFtpSettings &server, TServerField field)
{
    return ServerSecret(const_cast<TFtpSettings &>(server), field);
}

QString &StoredSecret(TFtpSettings &server, TServerField field)
{
    switch (field) {
    case F::Password:
        return server.Stored.Password;
    case F::ProxyPassword:
        return server.Stored.ProxyPassword;
    case F::KeyPassphrase:
        return server.Stored.KeyPassphrase;
    default:
        wrongKind(field);
    }
}

const QString &StoredSecret(const TFtpSettings &server, TServerField field)
{
    return StoredSecret(const_cast<TFtpSettings &>(server), field);
}

qint32 ServerNumber(const TFtpSettings &server, TServerField field)
{
    const TFtpParams &p = server.FtpPar;
    switch (field) {
    case F::ID:
        return server.ID;
    case F::Port:
        return p.Port;
    case F::Keyring:
        return p.Keyring;
    case F::SecureMode:
        return p.SecureMode;
    case F::Passive:
        return p.Passive;
    case F::UseHost:
        return p.UseHost;
    case F::ForceUtf8:
        return p.ForceUtf8;
    case F::UploadTempName:
        return p.UploadTempName;
    case F::VerifyUploads:
        return p.VerifyUploads;
    case F::CaseMode:
        return qint32(p.CaseMode);
    case F::ProxyPort:
        return p.Proxy.Port;
    case F::ProxyMode:
        return qint32(p.Proxy.Mode);
    case F::Protocol:
        return qint32(p.Protocol);
    case F::SshAuth:
        return qint32(p.SshAuth);
    case F::Quotes:
        return p.Quotes;
    default:
        wrongKind(field);
    }
}

void SetServerNumber(TFtpSettings &server, TServerField field, qint32 value)
{
    TFtpParams &p = server.FtpPar;
    switch (field) {
    case F::ID:
        server.ID = value;
        return;
    case F::Port:
        p.Port = value;
        return;
    case F::Keyring:
        p.Keyring = value != 0;
        return;
    case F::SecureMode:
        p.SecureMode = value;
        return;
    case F::Passive:
        p.Passive = value != 0;
        return;
    case F::UseHost:
        p.UseHost = value != 0;
        return;
    case F::ForceUtf8:
        p.ForceUtf8 = value != 0;
        return;
    case F::UploadTempName:
        p.UploadTempName = value != 0;
        return;
    case F::VerifyUploads:
        p.VerifyUploads = value != 0;
        return;
    case F::CaseMode:
        p.CaseMode = TTextChange(value);
        return;
    case F::ProxyPort:
        p.Proxy.Port = value;
        return;
    case F::ProxyMode:
        p.Proxy.Mode = TIdFtpProxyType(value);
        return;
    case F::Protocol:
        p.Protocol = TServerProtocol(value);
        return;
    case F::SshAuth:
        p.SshAuth = TSshAuth(value);
        return;
    case F::Quotes:
        p.Quotes = value != 0;
        return;
    default:
        wrongKind(field);
    }
}

} // namespace relayon
