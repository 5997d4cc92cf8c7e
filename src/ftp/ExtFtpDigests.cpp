#include "ftp/ExtFtp.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

QList<TDigestKind> TExtFtp::OfferedDigests()
{
    return {};
}

TFtpStatus TExtFtp::RemoteDigest(const QString &name, TDigestKind kind, QString &hex)
{
    Q_UNUSED(name);
    Q_UNUSED(kind);
    hex.clear();
    return failure(TFtpErrorKind::Reply, u"The server computes no digests"_s);
}

} // namespace relayon
