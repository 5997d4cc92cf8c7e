// The control connection's reply parser reads whatever a server sends: one
// or more replies of one or more lines, cut into reads of any size. It must
// end every reply or fail, never hold more than its limits, and hold no
// more per byte the server sent than a few times that byte.

#include "FuzzInput.h"

#include "ftp/wire/ControlConnection.h"

#include <algorithm>
#include <cstring>

using namespace relayon;
using namespace relayon::ftp;

namespace {

// The server's bytes from memory, handed out in reads of the sizes the
// input chose.
class MemoryStream final : public TByteStream {
public:
    MemoryStream(QByteArray bytes, quint8 seed) : TByteStream(TSocket()), m_bytes(std::move(bytes)), m_seed(seed) {}

    TFtpStatus read(char *buffer, qint64 size, qint64 &got, int) override
    {
        m_seed = quint8(m_seed * 73 + 41);
        const qint64 chunk = 1 + m_seed % kMaxChunk;
        got = std::min({size, chunk, qint64(m_bytes.size() - m_pos)});
        std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(got));
        m_pos += got;
        return TFtpStatus::success();
    }
    TFtpStatus write(const char *, qint64, int) override { return TFtpStatus::success(); }
    TFtpStatus finish(int) override { return TFtpStatus::success(); }
    bool isTls() const override { return false; }
    qsizetype position() const { return m_pos; }
    static constexpr qint64 kMaxChunk = 97;

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    quint8 m_seed;
};

// What a reply holds: the line objects and their characters.
qsizetype heldBytes(const TFtpReply &reply)
{
    qsizetype bytes = reply.lines.size() * qsizetype(sizeof(QString));
    for (const QString &line : reply.lines)
        bytes += line.size() * qsizetype(sizeof(QChar));
    return bytes;
}

// A line of its own ("\n") costs a QString (24 bytes) for one byte; more
// than this per byte read means the parser copies or keeps what it should
// not.
constexpr qsizetype kMaxHeldPerByte = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    TControlConnection control;
    control.setUtf8(data[0] & 1);
    auto stream = std::make_unique<MemoryStream>(fuzz::bytesOf(data + 1, size - 1), data[0]);
    const MemoryStream &server = *stream;
    control.attach(std::move(stream));
    for (int replies = 0; replies < 1000; ++replies) {
        TFtpReply reply;
        const qsizetype before = server.position();
        if (!control.readReply(reply, 1000).ok())
            break;
        fuzz::require(reply.code >= 0 && reply.code <= 999 && !reply.lines.isEmpty());
        // Bytes of the previous read that were left over count for this
        // reply too: at most one read's worth.
        const qsizetype read = server.position() - before + MemoryStream::kMaxChunk;
        fuzz::require(heldBytes(reply) <= kMaxHeldPerByte * read);
        ParsePasvReply(reply);
        ParseEpsvReply(reply);
    }
    return 0;
}
