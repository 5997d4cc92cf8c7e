#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon::ftp {

// The shapes of directory listings servers send: LIST in the style of
// "ls -l" (Unix) or of IIS (DOS), and the machine-readable facts of MLSD.
enum class ListingFormat { Unknown, Unix, Dos, Mlsx };

enum class ListingEntryKind { File, Directory, Link, Other };

// How to read ListingEntry::modified.
enum class ListingTime {
    Unknown,     // the line gave no time
    Utc,         // MLSx "modify": UTC by definition
    ServerLocal, // LIST: the server's wall clock, zone unknown
};

struct ListingEntry {
    QString name; // as sent, blanks and all
    ListingEntryKind kind = ListingEntryKind::File;
    qint64 size = -1; // -1: not given
    // Always with Qt::UTC, so that no daylight-saving rule of this machine
    // can move a server's wall-clock time; `time` says what it means.
    QDateTime modified;
    ListingTime time = ListingTime::Unknown;
    QString linkTarget; // for links, when the listing names it
};

// The format of one line; Unknown for lines that are none (such as
// "total 12") or that cannot be read.
ListingFormat DetectListingLine(QStringView line);
// The format of the first line of the listing that has one.
ListingFormat DetectListingFormat(QStringView listing);

// One line in the given format (Unknown: the line's own). Lines that cannot
// be read, the entries "." and ".." (MLSx "cdir" and "pdir") and names
// with control characters (CR, LF, NUL, ...) give nothing. A Unix date without a year lies in the year that puts it at most
// half a year after `today` (the server's date as far as it is known).
std::optional<ListingEntry> ParseListingLine(QStringView line, ListingFormat format, QDate today);

// A whole listing as received (CR LF or LF line ends). With Unknown the
// format is that of the listing's first readable line; lines of another
// format are skipped like any line that cannot be read.
QList<ListingEntry> ParseListing(QStringView listing, QDate today, ListingFormat format = ListingFormat::Unknown);

} // namespace relayon::ftp
