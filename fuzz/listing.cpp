// Directory listings come from the server: every parser (Unix, DOS, MLSx,
// and the detection between them) must take any text.

#include "FuzzInput.h"

#include "ftp/FtpListingItems.h"
#include "ftp/wire/ListingParser.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the decoding, as the control connection's
    // encoding does for a listing.
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const QString text = data[0] & 1 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    const QDate today(2024, 2, 29);
    for (ftp::ListingFormat format : {ftp::ListingFormat::Unknown, ftp::ListingFormat::Unix,
                                      ftp::ListingFormat::Dos, ftp::ListingFormat::Mlsx}) {
        for (const ftp::ListingEntry &e : ftp::ParseListing(text, today, format)) {
            fuzz::require(!e.name.isEmpty() && e.name != u"."_s && e.name != u".."_s);
            fuzz::require(!e.modified.isValid() || e.modified.timeSpec() == Qt::UTC);
        }
    }
    ftp::DetectListingFormat(text);
    ParseListingItems(text.split(u'\n'), data[0] & 2, QDateTime(today, QTime(12, 0), Qt::UTC));
    return 0;
}
