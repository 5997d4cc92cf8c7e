#include "crypt/FileDigests.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace relayon {
namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

const EVP_MD *digestOf(THashAlgorithm algorithm)
{
    switch (algorithm) {
    case THashAlgorithm::Crc32:
        return nullptr;
    case THashAlgorithm::Md5:
        return EVP_md5();
    case THashAlgorithm::Sha1:
        return EVP_sha1();
    case THashAlgorithm::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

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

// One read of a file shared by two consumers on two threads. The blocks
// pass through a ring of slots that together take the one buffer: the
// reading thread fills the next free slot and consumes the block itself,
// the following thread consumes the same slots in order and frees them.
// Neither waits for the other block by block, so a core taken away for a
// moment from one of them does not stall the other.
class BlockRing {
public:
    BlockRing(QFile &file, qint64 bufferSize)
        : m_file(file), m_slotSize(std::max<qint64>(bufferSize / kSlots, 4096)),
          m_buffer(qsizetype(m_slotSize * kSlots), Qt::Uninitialized)
    {
    }

    template <typename Consume>
    void readAll(Consume consume)
    {
        for (qint64 block = 0;; ++block) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_freed > block - kSlots; });
            }
            char *slot = slotOf(block);
            const qint64 got = m_file.read(slot, m_slotSize);
            {
                const std::lock_guard lock(m_mutex);
                if (got > 0) {
                    m_sizes[size_t(block % kSlots)] = got;
                    m_filled = block + 1;
                } else {
                    m_ended = true;
                    m_failed = got < 0;
                }
            }
            m_changed.notify_all();
            if (got <= 0)
                return;
            consume(slot, got);
        }
    }

    template <typename Consume>
    void followAll(Consume consume)
    {
        for (qint64 block = 0;; ++block) {
            qint64 size = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_filled > block || m_ended; });
                if (m_filled <= block)
                    return;
                size = m_sizes[size_t(block % kSlots)];
            }
            consume(slotOf(block), size);
            {
                const std::lock_guard lock(m_mutex);
                m_freed = block + 1;
            }
            m_changed.notify_all();
        }
    }

    // The file could not be read to its end.
    bool failed() const { return m_failed; }

private:
    static constexpr int kSlots = 4;

    char *slotOf(qint64 block) { return m_buffer.data() + (block % kSlots) * m_slotSize; }

    QFile &m_file;
    const qint64 m_slotSize;
    QByteArray m_buffer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<qint64, kSlots> m_sizes {};
    qint64 m_filled = 0; // blocks read
    qint64 m_freed = 0;  // blocks the following thread is done with
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace

namespace {

// CRC-32 as zip and the servers' XCRC compute it (reflected, 0xEDB88320).
class Crc32 {
public:
    void update(const char *data, qint64 size)
    {
        static const std::array<quint32, 256> table = [] {
            std::array<quint32, 256> t{};
            for (quint32 i = 0; i < 256; ++i) {
                quint32 c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        for (qint64 i = 0; i < size; ++i)
            m_crc = table[(m_crc ^ quint8(data[i])) & 0xFF] ^ (m_crc >> 8);
    }
    QString hex() const { return QString::number(m_crc ^ 0xFFFFFFFFu, 16).rightJustified(8, u'0'); }

private:
    quint32 m_crc = 0xFFFFFFFFu;
};

} // namespace

QString HashFile(THashAlgorithm algorithm, const QString &fileName, qint64 bufferSize)
{
    if (algorithm == THashAlgorithm::Crc32) {
        Crc32 crc;
        if (!readBlocks(fileName, bufferSize, [&](const char *data, qint64 size) { crc.update(data, size); }))
            return {};
        return crc.hex();
    }
    Digest digest(algorithm);
    if (!readBlocks(fileName, bufferSize, [&](const char *data, qint64 size) { digest.update(data, size); }))
        return {};
    return digest.hex();
}

TReleaseDigests HashFileMd5Sha256(const QString &fileName, qint64 bufferSize)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    Digest md5(THashAlgorithm::Md5);
    Digest sha256(THashAlgorithm::Sha256);
    BlockRing ring(file, bufferSize);
    // MD5 is the slower digest and cannot be split, so it has a core to
    // itself; the other core reads the file and computes SHA-256.
    auto reader = std::async(std::launch::async, [&] {
        ring.readAll([&](const char *data, qint64 size) { sha256.update(data, size); });
    });
    ring.followAll([&](const char *data, qint64 size) { md5.update(data, size); });
    reader.get();
    if (ring.failed())
        return {};
    return {md5.hex(), sha256.hex()};
}

} // namespace relayon
