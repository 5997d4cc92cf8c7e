/*
 * Supplies digests of local files from two stores before it reads a file: the release's ready-made
 * SHA-256 and MD5, then a cache that of() fills. choose() and of() share one lookup, so a kind
 * chosen because it is known costs no read afterwards.
 */
#include "engine/LocalDigests.h"

#include "base/FileUtils.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString cacheKey(const QString &file, TDigestKind kind)
{
    // The number holds no bar, so the first bar ends it and a path with bars of its own cannot
    // collide with another key.
    return QString::number(int(kind)) + u'|' + file;
}

} // namespace

THashAlgorithm HashAlgorithmOf(TDigestKind kind)
{
    switch (kind) {
    case TDigestKind::Sha256:
        return THashAlgorithm::Sha256;
    case TDigestKind::Sha1:
        return THashAlgorithm::Sha1;
    case TDigestKind::Md5:
        return THashAlgorithm::Md5;
    case TDigestKind::Crc32:
        return THashAlgorithm::Crc32;
    }
    return THashAlgorithm::Sha256;
}

QString DigestName(TDigestKind kind)
{
    switch (kind) {
    case TDigestKind::Sha256:
        return u"SHA-256"_s;
    case TDigestKind::Sha1:
        return u"SHA-1"_s;
    case TDigestKind::Md5:
        return u"MD5"_s;
    case TDigestKind::Crc32:
        return u"CRC-32"_s;
    }
    return {};
}

void TLocalDigests::setRelease(const QString &file, const TReleaseDigests &digests)
{
    m_release = file;
    m_releaseDigests = digests;
}

QString TLocalDigests::known(const QString &file, TDigestKind kind) const
{
    // The path must be spelled as in setRelease(). SHA-1 and CRC-32 of the release, or digests
    // that are not valid, fall through to the cache.
    if (!m_release.isEmpty() && file == m_release && m_releaseDigests.valid()) {
        if (kind == TDigestKind::Sha256)
            return m_releaseDigests.sha256;
        if (kind == TDigestKind::Md5)
            return m_releaseDigests.md5;
    }
    return m_cache.value(cacheKey(file, kind));
}

TDigestKind TLocalDigests::choose(const QString &file, const QList<TDigestKind> &offered) const
{
    for (const TDigestKind kind : offered)
        if (!known(file, kind).isEmpty())
            return kind;
    // Needs a non-empty list: front() of an empty one is undefined.
    return offered.front();
}

QString TLocalDigests::of(const QString &file, TDigestKind kind)
{
    if (const QString value = known(file, kind); !value.isEmpty())
        return value;
    const QString value = HashFile(HashAlgorithmOf(kind), file, CopyBufferSize);
    // An empty result is not cached, so a file that could not be read is tried again at the next
    // call.
    if (!value.isEmpty())
        m_cache.insert(cacheKey(file, kind), value);
    return value;
}

} // namespace relayon
