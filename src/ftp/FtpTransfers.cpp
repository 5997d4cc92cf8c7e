#include "ftp/FtpTransfers.h"

#include "base/ErrorCodes.h"

#include <QBuffer>
#include <QFileDevice>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

constexpr int kFtpRead = ErrClassError | ErrFtpRead;       // 0x118
constexpr int kFtpWrite = ErrClassError | ErrFtpWrite;     // 0x119
constexpr int kFtpConnect = ErrClassError | ErrFtpConnect; // 0x11A
constexpr int kFtpClosed = ErrClassError | ErrFtpClosed;   // 0x11B
constexpr int kFtpData = ErrClassError | ErrFtpData;       // 0x11C
constexpr int kFtpTimeout = ErrClassError | ErrFtpTimeout; // 0x11D
constexpr int kFtpCharset = ErrClassError | ErrFtpCharset; // 0x127

// Puts a download target back to where it stood, so that a retry does not
// append to the data of the failed attempt.
void rewind(QIODevice &device, qint64 start)
{
    // With a start of 100 and 50 bytes written by a failed attempt, the file is cut from 150 back
    // to 100. Other kinds of device are only repositioned.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->resize(start);
    else if (auto *buffer = qobject_cast<QBuffer *>(&device))
        buffer->buffer().truncate(start);
    device.seek(start);
}

// A cut or timed-out transfer is worth another run; what else fails is for
// the direction to judge.
std::optional<int> transientCode(const TFtpStatus &status)
{
    // Tested first, so that a time-out keeps its own code even where it also counts as a broken
    // connection.
    if (status.kind == TFtpErrorKind::Timeout)
        return kFtpTimeout;
    if (status.brokenConnection())
        return kFtpClosed;
    return std::nullopt;
}

} // namespace

TFtpTransfers::TFtpTransfers(TFtpSession &session, TReconnect reconnect)
    : m_session(session), m_reconnect(std::move(reconnect))
{
}

TFtpStatus TFtpTransfers::run(const std::function<TFtpStatus()> &attempt, const TTransferCode &codeOf)
{
    if (const TFtpStatus connected = m_reconnect(true); !connected.ok())
        return m_session.failure(connected.kind, connected.message, kFtpConnect);
    ftp::TFtpClientSettings &settings = m_session.client().settings();
    settings.keepAlive = m_session.options().UseKeepAlive;
    TFtpStatus result;
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = attempt();
        bool final = false;
        const int code = codeOf(status, final);
        result = code == 0 ? TFtpStatus::success() : m_session.failure(status.kind, status.message, code);
        if (code == 0 || final || m_aborted || reconnects >= TFtpSession::kMaxReconnects)
            break;
        m_session.noteReconnect(result);
        if (const TFtpStatus again = m_reconnect(false); !again.ok()) {
            result = m_session.failure(again.kind, again.message, kFtpConnect);
            break;
        }
    }
    settings.keepAlive = false;
    if (result.ok()) {
        if (const TFtpStatus after = m_reconnect(true); !after.ok())
            result = m_session.failure(after.kind, after.message, kFtpClosed);
    }
    return result;
}

qint64 TFtpTransfers::resumeOffset(const QIODevice &source, qint64 start, const QString &remote)
{
    ftp::TFtpClient &client = m_session.client();
    if (source.isSequential() || !client.hasFeature(u"REST STREAM"_s))
        return 0;
    // With a source of 1000 bytes and a start of 200, this upload has 800 bytes. A server holding
    // 300 resumes at 300; one holding 900 has too much, so all is sent again.
    qint64 held = 0;
    // A larger file is not this upload's: it is replaced as a whole.
    if (!client.size(remote, held).ok() || held <= 0 || held > source.size() - start)
        return 0;
    m_session.note(u"Resuming "_s + remote + u" at "_s + QString::number(held) + u" bytes"_s);
    return held;
}

TFtpStatus TFtpTransfers::put(QIODevice &source, const QString &remote, bool append)
{
    const qint64 start = source.pos();
    ftp::TFtpClient &client = m_session.client();
    // Until a STOR of this upload was taken, a file of that name is
    // someone else's and no start of this one.
    bool stored = false;
    auto attempt = [&] {
        if (append)
            return client.put(source, remote, true);
        const qint64 offset = stored ? resumeOffset(source, start, remote) : 0;
        // A failed attempt has moved the source. With a start of 200 and an offset of 300, reading
        // goes on at 500; with offset 0 it begins at 200 again.
        source.seek(start + offset);
        const TFtpStatus status =
            offset > 0 ? client.resume(source, remote, offset) : client.put(source, remote, false);
        // Once true it stays true, even if a later attempt fails before its transfer starts,
        // because the file on the server is already this upload's.
        stored = stored || client.transferStarted();
        return status;
    };
    return run(attempt, [&client](const TFtpStatus &status, bool &final) {
        // A reply of 400 or above counts as a failed write even when the status is ok. `final`
        // stays unset, so it is tried again.
        if (status.ok())
            return client.lastReply().code >= 400 ? kFtpWrite : 0;
        if (const std::optional<int> code = transientCode(status))
            return *code;
        final = true;
        if (status.kind == TFtpErrorKind::Charset)
            return kFtpCharset;
        // The reply code is looked at only for a failure of kind Reply, since otherwise the last
        // reply may belong to an earlier command. 425 means the data connection could not be
        // opened.
        return status.kind == TFtpErrorKind::Reply && client.lastReply().code == 425 ? kFtpData : kFtpWrite;
    });
}

TFtpStatus TFtpTransfers::get(const QString &remote, QIODevice &dest)
{
    const qint64 start = dest.pos();
    ftp::TFtpClient &client = m_session.client();
    auto attempt = [&] {
        // Runs before the first attempt too, so whatever a file or buffer held beyond `start` is
        // cut off.
        rewind(dest, start);
        const TFtpStatus status = client.get(remote, dest);
        client.settings().keepAlive = false; // retries run without it
        return status;
    };
    const TFtpStatus result = run(attempt, [](const TFtpStatus &status, bool &final) {
        if (status.ok())
            return 0;
        if (const std::optional<int> code = transientCode(status))
            return *code;
        final = true;
        return kFtpRead;
    });
    // Leaves the device at the start of the download on success and failure alike, ready to be
    // read. A failed run does not remove what its last attempt wrote.
    dest.seek(start);
    return result;
}

} // namespace relayon
