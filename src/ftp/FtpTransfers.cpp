#include "ftp/FtpUtils.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"

#include <QBuffer>
#include <QFile>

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

} // namespace

int TExtFtp::Flush(QIODevice &source, const QString &destFile, bool append)
{
    if (!ReConnect(m_currentDir, true, true))
        return kFtpConnect;
    m_aborted = false;
    m_client.settings().keepAlive = UseKeepAlive;
    const qint64 start = source.pos();
    const QString remote = MakeQuotedPath(ModifyName(destFile));
    int result = 0;
    bool ended = false;
    for (int reconnects = 0;; ++reconnects) {
        if (!append)
            source.seek(start);
        const TFtpStatus status = m_client.put(source, remote, append);
        if (status.ok()) {
            result = LastResponseCode() >= 400 ? kFtpWrite : 0;
        } else if (status.kind == TFtpErrorKind::Timeout) {
            setIndyError(status.message);
            result = kFtpTimeout;
        } else if (status.brokenConnection()) {
            setIndyError(status.message);
            result = kFtpClosed;
        } else {
            setIndyError(status.message);
            ended = true;
            result = status.kind == TFtpErrorKind::Reply && LastResponseCode() == 425 ? kFtpData : kFtpWrite;
            if (status.kind == TFtpErrorKind::Charset)
                result = kFtpCharset;
        }
        if (m_aborted || reconnects >= kMaxReconnects)
            ended = true;
        if (result == 0 || ended)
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

int TExtFtp::Fill(const QString &sourceFile, QIODevice &dest)
{
    if (!ReConnect(m_currentDir, true, true))
        return kFtpConnect;
    m_aborted = false;
    m_client.settings().keepAlive = UseKeepAlive;
    const qint64 start = dest.pos();
    const QString remote = MakeQuotedPath(ModifyName(sourceFile));
    int result = 0;
    for (int reconnects = 0;; ++reconnects) {
        rewind(dest, start);
        const TFtpStatus status = m_client.get(remote, dest);
        m_client.settings().keepAlive = false; // retries run without it
        bool ended = false;
        if (status.ok()) {
            result = 0;
        } else if (status.kind == TFtpErrorKind::Timeout) {
            setIndyError(status.message);
            result = kFtpTimeout;
        } else if (status.brokenConnection()) {
            setIndyError(status.message);
            result = kFtpClosed;
        } else {
            setIndyError(status.message);
            result = kFtpRead;
            ended = true;
        }
        if (result == 0 || ended || m_aborted || reconnects >= kMaxReconnects)
            break;
        LogReconnect();
        if (!ReConnect(m_currentDir, false, true)) {
            result = kFtpConnect;
            break;
        }
    }
    dest.seek(start);
    if (result == 0 && !ReConnect(m_currentDir, true, true))
        result = kFtpClosed;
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
