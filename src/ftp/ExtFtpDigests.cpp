#include "ftp/ExtFtp.h"

#include "ftp/wire/DigestReply.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

struct TDigestCommand {
    TDigestKind kind;
    QString hashName; // in HASH's list and OPTS HASH
    QString command;  // the older command of its own
    int hexDigits;
};

// Strongest first: the order the offer is made in.
const std::array<TDigestCommand, 4> &digestCommands()
{
    static const std::array<TDigestCommand, 4> commands{{
        {TDigestKind::Sha256, u"SHA-256"_s, u"XSHA256"_s, 64},
        {TDigestKind::Sha1, u"SHA-1"_s, u"XSHA1"_s, 40},
        {TDigestKind::Md5, u"MD5"_s, u"XMD5"_s, 32},
        {TDigestKind::Crc32, u"CRC32"_s, u"XCRC"_s, 8},
    }};
    return commands;
}

const TDigestCommand &commandFor(TDigestKind kind)
{
    for (const TDigestCommand &c : digestCommands())
        if (c.kind == kind)
            return c;
    return digestCommands().front();
}

QStringList hashAlgorithms(const ftp::TFtpClient &client)
{
    for (const QString &feature : client.features())
        if (QStringList algorithms = ftp::HashFeatureAlgorithms(feature); !algorithms.isEmpty())
            return algorithms;
    return {};
}

} // namespace

// Read from the feature list, which each connection asks for at its login
// and forgets with it: the offer always belongs to the connection there is.
QList<TDigestKind> TExtFtp::OfferedDigests()
{
    const ftp::TFtpClient &client = m_session.client();
    const QStringList hash = hashAlgorithms(client);
    QList<TDigestKind> offered;
    for (const TDigestCommand &c : digestCommands())
        if (hash.contains(c.hashName) || client.hasFeature(c.command))
            offered << c.kind;
    return offered;
}

// Every algorithm HASH names, as it names it, then the commands of their
// own the server announces.
QStringList TExtFtp::OfferedDigestCommands() const
{
    const ftp::TFtpClient &client = m_session.client();
    QStringList commands;
    for (const QString &algorithm : hashAlgorithms(client))
        commands << u"HASH "_s + algorithm;
    for (const TDigestCommand &c : digestCommands())
        if (client.hasFeature(c.command))
            commands << c.command;
    return commands;
}

TFtpStatus TExtFtp::RemoteDigest(const QString &name, TDigestKind kind, QString &hex)
{
    hex.clear();
    ftp::TFtpClient &client = m_session.client();
    const TDigestCommand &c = commandFor(kind);
    const QString path = MakeQuotedPath(ModifyName(name));
    ftp::TFtpReply reply;
    std::optional<QString> value;
    if (hashAlgorithms(client).contains(c.hashName)) {
        // The selection is the connection's; a reconnect may have reset it,
        // so it is made before every use.
        if (const TFtpStatus s = client.command(u"OPTS HASH "_s + c.hashName, reply); !s.ok())
            return failure(s);
        if (const TFtpStatus s = client.command(u"HASH "_s + path, reply); !s.ok())
            return failure(s);
        value = ftp::ParseHashReply(reply.firstLine(), c.hashName, c.hexDigits);
    } else if (client.hasFeature(c.command)) {
        if (const TFtpStatus s = client.command(c.command + u' ' + path, reply); !s.ok())
            return failure(s);
        value = ftp::ParseDigestReply(reply.firstLine(), c.hexDigits, kind == TDigestKind::Crc32);
    } else {
        return failure(TFtpErrorKind::Reply, u"The server does not compute "_s + c.hashName + u" digests"_s);
    }
    if (!value)
        return failure(TFtpErrorKind::Other, u"No "_s + c.hashName + u" digest in the reply: "_s
                                                 + m_session.lastReplyText());
    hex = *value;
    return TFtpStatus::success();
}

} // namespace relayon
