#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <ctime>

namespace relayon {

// A time stamp as the file system keeps it: UTC, to the nanosecond, so a
// copy can carry its source's time over exactly. The null value (the epoch
// itself) stands for "unknown" where a function says so.
struct TFileTime {
    qint64 Seconds = 0;     // since 1970-01-01 00:00 UTC
    qint32 Nanoseconds = 0; // 0 to 999,999,999 in a valid time

    bool isNull() const { return Seconds == 0 && Nanoseconds == 0; }
    friend auto operator<=>(const TFileTime &, const TFileTime &) = default;
};

TFileTime FileTimeFromTimespec(const timespec &time);
timespec FileTimeToTimespec(TFileTime time);
TFileTime CurrentFileTime();

// A UTC date-time at the same instant, to the millisecond. A time that is no
// date (nanoseconds out of range, or beyond the date-time range) gives the
// current time and false.
bool FileTimeToDateTime(TFileTime time, QDateTime &dateTime);
// The instant of `dateTime`, whatever its time zone, so nothing is shifted by
// a time zone. An invalid date-time gives the current time and false.
bool DateTimeToFileTime(const QDateTime &dateTime, TFileTime &time);

// Seconds since 1970-01-01 00:00 UTC, rounded to the nearest second.
qint64 FileTimeToUnixTime(TFileTime time);

// Sets only the modification time of `name` itself (a link's own, never
// what it names); the access time stays.
// With `check`, a time that is no date or lies more than one day ahead of
// now becomes now. Returns 0 or the errno value.
int SetFileLastWrite(const QString &name, TFileTime time, bool check);

} // namespace relayon
