#include "base/FileTimes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace relayon {
namespace {

constexpr qint32 kNanosPerSecond = 1'000'000'000;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

bool isDate(TFileTime time)
{
    QDateTime ignored;
    return FileTimeToDateTime(time, ignored);
}

} // namespace

TFileTime FileTimeFromTimespec(const timespec &time)
{
    return {qint64(time.tv_sec), qint32(time.tv_nsec)};
}

timespec FileTimeToTimespec(TFileTime time)
{
    timespec result {};
    result.tv_sec = time_t(time.Seconds);
    result.tv_nsec = long(time.Nanoseconds);
    return result;
}

TFileTime CurrentFileTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return FileTimeFromTimespec(now);
}

bool FileTimeToDateTime(TFileTime time, QDateTime &dateTime)
{
    qint64 msecs = 0;
    // The order matters: the sum uses the product, which is meaningful only if it did not
    // overflow. -1 s with 999,000,000 ns gives -1000 + 999 = -1 ms.
    const bool inRange = time.Nanoseconds >= 0 && time.Nanoseconds < kNanosPerSecond
        && !__builtin_mul_overflow(time.Seconds, qint64(1000), &msecs)
        && !__builtin_add_overflow(msecs, qint64(time.Nanoseconds / 1'000'000), &msecs);
    if (inRange) {
        dateTime = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        if (dateTime.isValid())
            return true;
    }
    dateTime = QDateTime::currentDateTimeUtc();
    return false;
}

bool DateTimeToFileTime(const QDateTime &dateTime, TFileTime &time)
{
    if (!dateTime.isValid()) {
        time = CurrentFileTime();
        return false;
    }
    const qint64 msecs = dateTime.toMSecsSinceEpoch();
    qint64 seconds = msecs / 1000;
    qint64 rest = msecs % 1000;
    // Division cuts toward zero: -1 ms gives 0 s and rest -1, which becomes -1 s and 999,000,000
    // ns.
    if (rest < 0) { // times before 1970 round down, too
        --seconds;
        rest += 1000;
    }
    time = {seconds, qint32(rest * 1'000'000)};
    return true;
}

qint64 FileTimeToUnixTime(TFileTime time)
{
    // Halves go up on both sides of 1970: -2 s with 500,000,000 ns (-1.5 s) gives -1.
    return time.Seconds + (time.Nanoseconds >= kNanosPerSecond / 2 ? 1 : 0);
}

int SetFileLastWrite(const QString &name, TFileTime time, bool check)
{
    if (check) {
        const TFileTime now = CurrentFileTime();
        // A clock that was wrong when the file was written must not date the
        // copy into the future.
        if (!isDate(time) || time > TFileTime {now.Seconds + kSecondsPerDay, now.Nanoseconds})
            time = now;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, FileTimeToTimespec(time)};
    // A link's own time: what a link there names is never changed.
    if (::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return 0;
}

} // namespace relayon
