// The whole-folder listing of TSftpWireClient: OPENDIR, READDIR until the
// end, CLOSE, within the caps of the settings.

#include "sftp/wire/SftpWireClient.h"

#include "sftp/wire/SftpNames.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

// What an entry costs to hold, roughly: its two names and its attributes.
qint64 entryBytes(const TSftpName &name)
{
    return name.name.size() + name.longName.size() + qint64(sizeof(TSftpDirEntry));
}

// Adds the entries of one READDIR batch; false when a cap is passed.
bool addBatch(QList<TSftpName> &batch, TSftpListing &listing, qint64 &bytes, const TSftpClientSettings &settings)
{
    for (TSftpName &name : batch) {
        bytes += entryBytes(name);
        const QString text = QString::fromUtf8(name.name);
        if (IsDotName(text))
            continue;
        if (name.name.contains('\0') || !IsSafeEntryName(text)) {
            ++listing.dropped;
            continue;
        }
        if (listing.entries.size() >= settings.maxListingEntries)
            return false;
        listing.entries.append({text, std::move(name.name), name.attrs});
    }
    return bytes <= settings.maxListingBytes;
}

} // namespace

TSftpStatus TSftpWireClient::list(const QString &path, TSftpListing &listing)
{
    listing = TSftpListing();
    QByteArray handle;
    if (TSftpStatus status = openDir(path, handle); !status.ok())
        return status;
    qint64 bytes = 0;
    TSftpStatus result;
    for (bool end = false; !end;) {
        QList<TSftpName> batch;
        result = readDir(handle, batch, end);
        if (!result.ok())
            break;
        if (!addBatch(batch, listing, bytes, m_settings)) {
            result = TSftpStatus::fail(TSftpErrorKind::Protocol,
                                       u"The listing of %1 is longer than %2 entries or %3 bytes"_s.arg(path)
                                           .arg(m_settings.maxListingEntries)
                                           .arg(m_settings.maxListingBytes));
            break;
        }
    }
    if (!m_channel.isOpen())
        return result;
    const TSftpStatus closed = closeHandle(handle);
    return result.ok() ? closed : result;
}

} // namespace relayon::sftp
