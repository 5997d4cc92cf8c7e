#pragma once

#include "crypt/FileDigests.h"
#include "remote/RemoteTarget.h"

#include <QHash>
#include <QList>
#include <QString>

namespace relayon {

// The digests of the local files a run sends, to compare with what a server
// computes of its copies. Each file is read at most once per kind; the
// release's MD5 and SHA-256 come from the checksum step, so the setup is
// not read again for them.
class TLocalDigests {
public:
    // The release file with the digests the checksum step made of it.
    void setRelease(const QString &file, const TReleaseDigests &digests);
    // Of the kinds a server offers (strongest first), the one to compare
    // by: the strongest that is known without reading the file, else the
    // strongest.
    TDigestKind choose(const QString &file, const QList<TDigestKind> &offered) const;
    // Lower-case hex; empty when the file cannot be read.
    QString of(const QString &file, TDigestKind kind);

private:
    QString known(const QString &file, TDigestKind kind) const;

    QString m_release;
    TReleaseDigests m_releaseDigests;
    QHash<QString, QString> m_cache; // kind and path -> hex
};

// The local algorithm that gives the same digest as the server's.
THashAlgorithm HashAlgorithmOf(TDigestKind kind);

// "SHA-256", "SHA-1", "MD5", "CRC-32".
QString DigestName(TDigestKind kind);

} // namespace relayon
