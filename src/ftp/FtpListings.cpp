/*
 * Reads remote listings and answers questions about files, folders and sizes from them.
 * GetFileList and GetDirList both go through CheckListing, which refills m_listing only while
 * ValidDirectoryListing is false. Code that changes the folder or its contents must therefore
 * clear that flag, or the answers describe the old state.
 */
#include "ftp/FtpUtils.h"

#include "ftp/FtpListingItems.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TFtpErrorKind;
using ftp::TFtpStatus;

// Leaves items untouched on failure and does not set the valid flag, so recursive callers can use
// vectors of their own.
TFtpStatus TExtFtp::readListing(std::vector<TListItem> &items)
{
    QStringList lines;
    bool machineReadable = false;
    const TFtpStatus status = m_client.listing(lines, machineReadable);
    if (status.ok())
        items = ParseListingItems(lines, machineReadable, QDateTime::currentDateTime());
    return status;
}

bool TExtFtp::CheckListing()
{
    if (ValidDirectoryListing)
        return true;
    bool ok = false;
    for (int reconnects = 0;; ++reconnects) {
        // A missing connection is turned into a failed status so that it passes through the same
        // retry checks as a failed listing.
        TFtpStatus status = Connected() ? readListing(m_listing)
                                        : TFtpStatus::fail(TFtpErrorKind::Closed, u"FTP connection lost!"_s);
        if (status.ok()) {
            ok = true;
            break;
        }
        if (status.kind == TFtpErrorKind::Other)
            status.message = u"Unknown/unspecified error"_s;
        setLastError(status.message);
        // Timeouts are retried as well; other errors end the loop at once, since repeating would
        // not help.
        const bool transient = status.brokenConnection() || status.kind == TFtpErrorKind::Timeout;
        if (!transient || reconnects >= kMaxReconnects)
            break;
        LogReconnect();
        if (!ReConnect(m_currentDir, false, false))
            break;
    }
    ValidDirectoryListing = ok;
    return ok;
}

// A null list or a failed listing returns false, in the latter case with the list's old contents
// kept.
bool TExtFtp::GetFileList(TFileList *list)
{
    if (!list || !CheckListing())
        return false;
    list->clear();
    for (const TListItem &item : m_listing)
        if (!item.isDir)
            list->add(RetrieveName(item.serverName), item);
    return true;
}

bool TExtFtp::GetDirList(TDirectoryList *list)
{
    if (!list || !CheckListing())
        return false;
    list->clear();
    for (const TListItem &item : m_listing)
        if (item.isDir && item.serverName != u"."_s && item.serverName != u".."_s)
            list->add(RetrieveName(item.serverName), {item.serverName, item.size, item.modified, item.modifiedGmt});
    return true;
}

// False can also mean that the listing could not be read.
bool TExtFtp::FtpFileExists(const QString &name)
{
    return GetFileList() && m_fileList.find(ModifyName(name)) != nullptr;
}

bool TExtFtp::FtpDirExists(const QString &name)
{
    TDirectoryList dirs;
    return GetDirList(&dirs) && dirs.contains(ModifyName(name));
}

// No value means the size is unknown or the file is not listed, while 0 is a real empty file.
std::optional<qint64> TExtFtp::StoredSize(const QString &name)
{
    const QString wanted = ModifyName(name);
    qint64 bytes = 0;
    // A refusal or a broken connection leaves it to the listing, which
    // reconnects.
    if (m_client.offersSize() && m_client.size(MakeQuotedPath(wanted), bytes).ok())
        return bytes;
    // A listing from before the upload (a reconnect makes one) would show
    // the old size.
    ValidDirectoryListing = false;
    if (!GetFileList())
        return std::nullopt;
    const TListItem *item = m_fileList.find(wanted);
    return item ? std::optional<qint64>(item->size) : std::nullopt;
}

// Returns 0 for a missing file too; use StoredSize where that must be told apart from an empty
// one.
qint64 TExtFtp::GetSize(const TFileList &list, const QString &name) const
{
    const TListItem *item = list.find(ModifyName(name));
    return item ? item->size : 0;
}

} // namespace relayon
