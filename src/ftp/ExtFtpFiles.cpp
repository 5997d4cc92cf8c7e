#include "ftp/ExtFtp.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

TFtpStatus TExtFtp::DeleteFile(const QString &name, bool initListing)
{
    if (initListing)
        m_listing.invalidate();
    const QString remote = MakeQuotedPath(ModifyName(name));
    // Only a broken connection is worth another try; other failures return at once. The command is
    // sent at most kMaxReconnects + 1 times.
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_session.client().deleteFile(remote);
        if (status.ok())
            return status;
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(failure(status), true).ok())
            return failure(status);
    }
}

TFtpStatus TExtFtp::RenameFile(const QString &oldName, const QString &newName, bool initListing)
{
    if (initListing)
        m_listing.invalidate();
    const QString from = MakeQuotedPath(ModifyName(oldName));
    const QString to = MakeQuotedPath(ModifyName(newName));
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_session.client().rename(from, to);
        if (status.ok())
            return status;
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(failure(status), true).ok())
            return failure(status);
        // It may have gone through before the connection broke.
        if (FtpFileExists(newName))
            return TFtpStatus::success();
    }
}

TFtpStatus TExtFtp::SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt)
{
    ftp::TFtpClient &client = m_session.client();
    const QString remote = MakeQuotedPath(ModifyName(name));
    const bool machineReadable = client.featureListReceived() && client.usesMlsd();
    // A local time is shifted by the server's offset; the command itself
    // always carries UTC.
    const QDateTime sent = machineReadable && useGmt ? time.toUTC() : time.addSecs(qint64(m_timeOffset) * 60).toUTC();
    const TFtpStatus status = client.setModTime(remote, sent);
    return status.ok() ? status : failure(status);
}

TFtpStatus TExtFtp::Flush(QIODevice &source, const QString &destFile, bool append)
{
    // The cached listing is not dropped here; TWriteFtpThread does so before its upload.
    return m_transfers.put(source, MakeQuotedPath(ModifyName(destFile)), append);
}

TFtpStatus TExtFtp::Fill(const QString &sourceFile, QIODevice &dest)
{
    return m_transfers.get(MakeQuotedPath(ModifyName(sourceFile)), dest);
}

} // namespace relayon
