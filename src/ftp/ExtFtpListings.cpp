#include "ftp/ExtFtp.h"

#include "ftp/FtpListingItems.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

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
        const bool transient = status.brokenConnection() || status.kind == TFtpErrorKind::Timeout;
        if (!transient || reconnects >= kMaxReconnects)
            return status;
        m_session.noteReconnect(status);
        if (!ReConnect(m_currentDir, false, false).ok())
            return status;
    }
}

// The listing a list is filled from; no list to fill is a failure.
TFtpStatus TExtFtp::listingFor(const void *list)
{
    return list ? CheckListing() : failure(TFtpErrorKind::Other, u"No list to fill"_s);
}

TFtpStatus TExtFtp::GetFileList(TFileList *list)
{
    if (const TFtpStatus status = listingFor(list); !status.ok())
        return status;
    list->clear();
    for (const TListItem &item : m_listing.items())
        if (!item.isDir)
            list->add(RetrieveName(item.serverName), item);
    return TFtpStatus::success();
}

TFtpStatus TExtFtp::GetDirList(TDirectoryList *list)
{
    if (const TFtpStatus status = listingFor(list); !status.ok())
        return status;
    list->clear();
    for (const TListItem &item : m_listing.items())
        if (item.isDir && item.serverName != u"."_s && item.serverName != u".."_s)
            list->add(RetrieveName(item.serverName), {item.serverName, item.size, item.modified, item.modifiedGmt});
    return TFtpStatus::success();
}

bool TExtFtp::FtpFileExists(const QString &name)
{
    return GetFileList().ok() && FileList().find(ModifyName(name)) != nullptr;
}

bool TExtFtp::FtpDirExists(const QString &name)
{
    TDirectoryList dirs;
    return GetDirList(&dirs).ok() && dirs.contains(ModifyName(name));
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

qint64 TExtFtp::GetSize(const TFileList &list, const QString &name) const
{
    const TListItem *item = list.find(ModifyName(name));
    return item ? item->size : 0;
}

} // namespace relayon
