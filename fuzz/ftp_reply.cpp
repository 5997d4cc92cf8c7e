// The control connection's reply parser reads whatever a server sends: one
// or more replies of one or more lines, cut into reads of any size. It must
// end every reply or fail, and never hold more than its limits.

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
        const qint64 chunk = 1 + m_seed % 97;
        got = std::min({size, chunk, qint64(m_bytes.size() - m_pos)});
        std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(got));
        m_pos += got;
        return TFtpStatus::success();
    }
    TFtpStatus write(const char *, qint64, int) override { return TFtpStatus::success(); }
    TFtpStatus finish(int) override { return TFtpStatus::success(); }
    bool isTls() const override { return false; }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    quint8 m_seed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    TControlConnection control;
    control.setUtf8(data[0] & 1);
    control.attach(std::make_unique<MemoryStream>(fuzz::bytesOf(data + 1, size - 1), data[0]));
    for (int replies = 0; replies < 1000; ++replies) {
        TFtpReply reply;
        if (!control.readReply(reply, 1000).ok())
            break;
        fuzz::require(reply.code >= 0 && reply.code <= 999 && !reply.lines.isEmpty());
        ParsePasvReply(reply);
        ParseEpsvReply(reply);
    }
    return 0;
}
