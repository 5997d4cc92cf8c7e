#include "sftp/KnownHostsFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr qint64 kMaxKnownHostsBytes = 1 << 20;

QString NormalizedFingerprint(QString fingerprint)
{
    fingerprint = fingerprint.trimmed();
    if (fingerprint.startsWith(u"sha256:"_s, Qt::CaseInsensitive))
        fingerprint = u"SHA256:"_s + fingerprint.mid(7);
    while (fingerprint.endsWith(u'='))
        fingerprint.chop(1);
    return fingerprint;
}

} // namespace

QString SshFingerprint(const QByteArray &blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString THostKey::fingerprint() const
{
    return SshFingerprint(QByteArray::fromBase64(base64.toLatin1()));
}

QString THostKey::typeName() const
{
    static const std::pair<const char16_t *, const char16_t *> names[] = {
        {u"ssh-ed25519", u"ED25519"},
        {u"sk-ssh-ed25519", u"ED25519-SK"},
        {u"ssh-rsa", u"RSA"},
        {u"rsa-sha2", u"RSA"},
        {u"sk-ecdsa", u"ECDSA-SK"},
        {u"ecdsa-sha2", u"ECDSA"},
        {u"ssh-dss", u"DSA"},
        {u"ssh-xmss", u"XMSS"},
    };
    for (const auto &[prefix, name] : names) {
        if (type.startsWith(QStringView(prefix)))
            return QString::fromUtf16(name);
    }
    return type.toUpper();
}

QList<THostKey> ReadKnownHosts(const QString &path)
{
    QList<THostKey> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKnownHostsBytes)
        return keys;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'@'))
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3 || QByteArray::fromBase64(fields[2].toLatin1()).isEmpty())
            continue;
        keys.append({fields[0], fields[1], fields[2]});
    }
    return keys;
}

QString WriteKnownHosts(const QString &path, const QList<THostKey> &keys)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    for (const THostKey &key : keys)
        file.write(key.line().toUtf8() + '\n');
    if (!file.commit())
        return file.errorString();
    return {};
}

bool SameFingerprint(const QString &a, const QString &b)
{
    const QString left = NormalizedFingerprint(a);
    return left.startsWith(u"SHA256:"_s) && left.size() > 7 && left == NormalizedFingerprint(b);
}

} // namespace relayon::sftp
