#include "ftp/ExtFtp.h"

#include "ftp/FtpListingItems.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

// `items` is replaced only on success; after a failure it holds what it held before.
TFtpStatus TExtFtp::readListing(std::vector<TListItem> &items)
{
    QStringList lines;
    bool machineReadable = false;
    const TFtpStatus status = m_session.client().listing(lines, machineReadable);
    if (status.ok())
        items = ParseListingItems(lines, machineReadable, QDateTime::currentDateTime());
    return status;
}

TFtpStatus TExtFtp::CheckListing()
{
    if (m_listing.isValid())
        return TFtpStatus::success();
    for (int reconnects = 0;; ++reconnects) {
        std::vector<TListItem> items;
        TFtpStatus status = Connected() ? readListing(items)
                                        : TFtpStatus::fail(TFtpErrorKind::Closed, u"FTP connection lost!"_s);
        if (status.ok()) {
            m_listing.store(std::move(items));
            return status;
        }
        if (status.kind == TFtpErrorKind::Other)
            status.message = u"Unknown/unspecified error"_s;
        status = failure(status);
        // A timeout is retried here too, unlike in DeleteFile and RenameFile, which go on only
        // after a broken connection.
        const bool transient = status.brokenConnection() || status.kind == TFtpErrorKind::Timeout;
        if (!transient || reconnects >= kMaxReconnects)
            return status;
        m_session.noteReconnect(status);
        // If reconnecting fails, the caller gets the listing's own error, not that of the
        // reconnect.
        if (!ReConnect(m_currentDir, false, false).ok())
            return status;
    }
}

TFtpStatus TExtFtp::GetFileList()
{
    if (const TFtpStatus status = CheckListing(); !status.ok())
        return status;
    TFileList &list = m_listing.files();
    list.clear();
    for (const TListItem &item : m_listing.items())
        if (!item.isDir)
            list.add(RetrieveName(item.serverName), item);
    return TFtpStatus::success();
}

// False also when no listing could be had, so it does not prove that the file is absent.
bool TExtFtp::FtpFileExists(const QString &name)
{
    return GetFileList().ok() && FileList().find(ModifyName(name)) != nullptr;
}

std::optional<qint64> TExtFtp::StoredSize(const QString &name)
{
    const QString wanted = ModifyName(name);
    ftp::TFtpClient &client = m_session.client();
    // A connection that is gone (one given up after a Cancel the server
    // did not answer) is made again for SIZE: the listing of a server that
    // hides dot files would not show a file in transit. A refusal leaves
    // it to the listing.
    for (int reconnects = 0; client.offersSize(); ++reconnects) {
        qint64 bytes = 0;
        const TFtpStatus status = client.size(MakeQuotedPath(wanted), bytes);
        if (status.ok())
            return bytes;
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(failure(status), false).ok())
            break;
    }
    // A listing from before the upload (a reconnect makes one) would show
    // the old size.
    m_listing.invalidate();
    if (!GetFileList().ok())
        return std::nullopt;
    const TListItem *item = FileList().find(wanted);
    return item ? std::optional<qint64>(item->size) : std::nullopt;
}

} // namespace relayon
