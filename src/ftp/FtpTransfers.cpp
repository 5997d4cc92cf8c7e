#include "ftp/FtpUtils.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"

#include <QBuffer>
#include <QFile>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TFtpErrorKind;
using ftp::TFtpStatus;

namespace {

constexpr int kCouldNotCreate = ErrClassError | ErrCreate;     // 0x101
constexpr int kCouldNotOpen = ErrClassError | ErrOpen;         // 0x102
constexpr int kFtpRead = ErrClassError | ErrFtpRead;           // 0x118
constexpr int kFtpWrite = ErrClassError | ErrFtpWrite;         // 0x119
constexpr int kFtpConnect = ErrClassError | ErrFtpConnect;     // 0x11A
constexpr int kFtpClosed = ErrClassError | ErrFtpClosed;       // 0x11B
constexpr int kFtpData = ErrClassError | ErrFtpData;           // 0x11C
constexpr int kFtpTimeout = ErrClassError | ErrFtpTimeout;     // 0x11D
constexpr int kFtpCharset = ErrClassError | ErrFtpCharset;     // 0x127

// Puts a download target back to where it stood, so that a retry does not
// append to the data of the failed attempt.
void rewind(QIODevice &device, qint64 start)
{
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
    if (status.kind == TFtpErrorKind::Timeout)
        return kFtpTimeout;
    if (status.brokenConnection())
        return kFtpClosed;
    return std::nullopt;
}

} // namespace

int TExtFtp::runTransfer(const std::function<TFtpStatus()> &attempt, const TTransferCode &codeOf)
{
    if (!ReConnect(m_currentDir, true, true))
        return kFtpConnect;
    m_aborted = false;
    m_client.settings().keepAlive = UseKeepAlive;
    int result = 0;
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = attempt();
        if (!status.ok())
            setLastError(status.message);
        bool final = false;
        result = codeOf(status, final);
        if (result == 0 || final || m_aborted || reconnects >= kMaxReconnects)
            break;
        LogReconnect();
        if (!ReConnect(m_currentDir, false, true)) {
            result = kFtpConnect;
            break;
        }
    }
    m_client.settings().keepAlive = false;
    if (result == 0 && !ReConnect(m_currentDir, true, true))
        result = kFtpClosed;
    return result;
}

int TExtFtp::Flush(QIODevice &source, const QString &destFile, bool append)
{
    const qint64 start = source.pos();
    const QString remote = MakeQuotedPath(ModifyName(destFile));
    auto attempt = [&] {
        if (!append)
            source.seek(start);
        return m_client.put(source, remote, append);
    };
    return runTransfer(attempt, [this](const TFtpStatus &status, bool &final) {
        if (status.ok())
            return LastResponseCode() >= 400 ? kFtpWrite : 0;
        if (const std::optional<int> code = transientCode(status))
            return *code;
        final = true;
        if (status.kind == TFtpErrorKind::Charset)
            return kFtpCharset;
        return status.kind == TFtpErrorKind::Reply && LastResponseCode() == 425 ? kFtpData : kFtpWrite;
    });
}

int TExtFtp::Fill(const QString &sourceFile, QIODevice &dest)
{
    const qint64 start = dest.pos();
    const QString remote = MakeQuotedPath(ModifyName(sourceFile));
    auto attempt = [&] {
        rewind(dest, start);
        const TFtpStatus status = m_client.get(remote, dest);
        m_client.settings().keepAlive = false; // retries run without it
        return status;
    };
    const int result = runTransfer(attempt, [](const TFtpStatus &status, bool &final) {
        if (status.ok())
            return 0;
        if (const std::optional<int> code = transientCode(status))
            return *code;
        final = true;
        return kFtpRead;
    });
    dest.seek(start);
    return result;
}

int TExtFtp::CopyFile(const QString &sourceFile, const QString &destFile)
{
    if (!LongFileExists(sourceFile))
        return kCouldNotOpen;
    if (destFile.isEmpty())
        return kCouldNotCreate;
    QFile source(MakeLongPath(sourceFile));
    if (!source.open(QIODevice::ReadOnly))
        return kCouldNotOpen;
    return Flush(source, destFile, false);
}

} // namespace relayon
