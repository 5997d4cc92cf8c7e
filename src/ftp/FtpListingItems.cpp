#include "ftp/FtpListingItems.h"

#include "ftp/wire/ListingParser.h"

#include <QTimeZone>

namespace relayon {

std::vector<TListItem> ParseListingItems(const QStringList &lines, bool machineReadable, const QDateTime &now)
{
    const auto format = machineReadable ? ftp::ListingFormat::Mlsx : ftp::ListingFormat::Unknown;
    // The zone's rules are read once. A local-time QDateTime asks the C
    // library, which looks at the zone file again for every conversion:
    // most of the time a listing of thousands of files took.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<TListItem> items;
    for (const ftp::ListingEntry &e : ftp::ParseListing(lines.join(u'\n'), now.date(), format)) {
        TListItem item;
        item.serverName = e.name;
        item.isDir = e.kind == ftp::ListingEntryKind::Directory; // links and others count as files
        item.size = std::max<qint64>(0, e.size);
        switch (e.time) {
        case ftp::ListingTime::Utc:
            item.modifiedGmt = e.modified;
            item.modified = e.modified.toTimeZone(zone);
            break;
        case ftp::ListingTime::ServerLocal:
            item.modified = QDateTime(e.modified.date(), e.modified.time(), zone);
            item.modifiedGmt = item.modified.toUTC();
            break;
        case ftp::ListingTime::Unknown:
            break;
        }
        items.push_back(item);
    }
    return items;
}

} // namespace relayon
