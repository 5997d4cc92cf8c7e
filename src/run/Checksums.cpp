/*
 * Computes file digests as lower-case hex and writes text files in the system's code set with CRLF
 * line ends. A file is streamed through readBlocks into one or two Digest objects, so memory use
 * follows the buffer size and not the file size. Hashing reports trouble as empty strings, while
 * writing throws EInOutError.
 */
#include "run/Checksums.h"

#include "platform/CodePage.h"
#include "platform/Translate.h"
#include "run/InOutError.h"
#include "run/SafeFormat.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <openssl/evp.h>

#include <future>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// The descriptors belong to OpenSSL and are not freed here. With nullptr the initialisation of a
// new context fails, so the digest ends up empty.
const EVP_MD *digestOf(THashAlgorithm algorithm)
{
    switch (algorithm) {
    case THashAlgorithm::Md5:
        return EVP_md5();
    case THashAlgorithm::Sha1:
        return EVP_sha1();
    case THashAlgorithm::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

// The first OpenSSL error clears m_ok for good: later updates do nothing and hex() returns an
// empty string, so callers need to check only the result.
class Digest {
public:
    explicit Digest(THashAlgorithm algorithm)
        : m_ctx(EVP_MD_CTX_new())
    {
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), digestOf(algorithm), nullptr) == 1;
    }
    void update(const char *data, qint64 size)
    {
        m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data, size_t(size)) == 1;
    }
    // Finalises the context, so call it once, after the last update(). SHA-256 gives 32 bytes and
    // thus 64 digits.
    QString hex()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), md, &length) != 1)
            return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(length)).toHex());
    }

private:
    MdCtx m_ctx;
    bool m_ok = false;
};

// Reads the whole file block by block; false when it cannot be opened or
// read to its end.
template <typename Consume>
bool readBlocks(const QString &fileName, qint64 bufferSize, Consume consume)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // The lower limit matters: with a size of 0 the first read would return 0 and pass for the end
    // of the file.
    QByteArray buffer(qsizetype(std::max<qint64>(bufferSize, 4096)), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        consume(buffer.constData(), got);
    }
}

QByteArray withCrLf(const QStringList &lines)
{
    // {"a", "b"} becomes "a\r\nb\r\n"; an empty list gives an empty file.
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += platform::encodeSystem(line) + "\r\n";
    return bytes;
}

} // namespace

QString HashFile(THashAlgorithm algorithm, const QString &fileName, qint64 bufferSize)
{
    Digest digest(algorithm);
    if (!readBlocks(fileName, bufferSize, [&](const char *data, qint64 size) { digest.update(data, size); }))
        return {};
    return digest.hex();
}

TReleaseDigests HashFileMd5Sha256(const QString &fileName, qint64 bufferSize)
{
    Digest md5(THashAlgorithm::Md5);
    Digest sha256(THashAlgorithm::Sha256);
    const bool ok = readBlocks(fileName, bufferSize, [&](const char *data, qint64 size) {
        // The two digests are independent: on two cores they take the time
        // of the slower one.
        auto other = std::async(std::launch::async, [&] { sha256.update(data, size); });
        md5.update(data, size);
        // The worker reads the same buffer that the next read overwrites, so it must be done
        // before this block returns.
        other.get();
    });
    if (!ok)
        return {};
    return {md5.hex(), sha256.hex()};
}

void WriteTextFile(const QString &fileName, const QStringList &lines)
{
    // Writes to a temporary file that replaces the target only on commit(), so a failure leaves an
    // existing file as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = withCrLf(lines);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, file.errorString()}));
}

void WriteOneLineFile(const QString &fileName, const QString &text)
{
    WriteTextFile(fileName, QStringList{text});
}

} // namespace relayon
