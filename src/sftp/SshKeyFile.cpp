#include "sftp/SshKeyFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {

QString KeyFilePath(const QString &keyFile)
{
    if (keyFile.startsWith(u"~/"_s))
        return QDir::homePath() + keyFile.mid(1);
    return keyFile;
}

bool KeyNeedsPassphrase(const QString &keyFile)
{
    QFile file(KeyFilePath(keyFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    if (text.contains("ENCRYPTED"))
        return true;
    static constexpr char kBegin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype begin = text.indexOf(kBegin);
    const qsizetype end = text.indexOf("-----END", begin + 1);
    if (begin < 0 || end < 0)
        return false;
    const QByteArray body =
        QByteArray::fromBase64(text.mid(begin + qsizetype(sizeof kBegin) - 1, end - begin - qsizetype(sizeof kBegin) + 1));
    // "openssh-key-v1\0", then the cipher's name as a length and the text.
    static constexpr char kMagic[] = "openssh-key-v1";
    const qsizetype at = qsizetype(sizeof kMagic);
    if (!body.startsWith(kMagic) || body.size() < at + 4)
        return false;
    const quint32 length = (quint32(quint8(body[at])) << 24) | (quint32(quint8(body[at + 1])) << 16)
        | (quint32(quint8(body[at + 2])) << 8) | quint32(quint8(body[at + 3]));
    return body.mid(at + 4, qsizetype(length)) != "none";
}

} // namespace relayon::sftp
