/*
 * Checks the functions that query file data, convert between time formats and format sizes. The
 * first test sets up one file with a known size and time, and reaches it directly and through
 * links. The other two use fixed values around the points where rounding, units or validity
 * change. Failures come back as codes, false or fallback values.
 */
#include "base/FileUtils.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(FileUtilsData, LinksMissingFilesAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"file"_s);
    const QString link = dir.filePath(u"link"_s);
    const QString dangling = dir.filePath(u"dangling"_s);
    const QString missing = dir.filePath(u"missing"_s);
    {
        // The block closes the file before its time is set, because a later flush would change the
        // time again.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1234, 'x'));
    }
    // The first entry is the access time, left alone by UTIME_OMIT, and the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    ASSERT_EQ(::symlink("file", QFile::encodeName(link).constData()), 0) << "a relative target";
    ASSERT_EQ(::symlink("gone", QFile::encodeName(dangling).constData()), 0);

    TFileData data;
    // The last argument decides whether links are followed. If so, a dangling link is reported as
    // missing, otherwise the link itself is described.
    EXPECT_EQ(GetFileData(dangling, data, true), ENOENT);
    ASSERT_EQ(GetFileData(dangling, data, false), 0);
    EXPECT_TRUE(S_ISLNK(data.Attributes));
    ASSERT_EQ(GetFileData(link, data, true), 0);
    EXPECT_TRUE(S_ISREG(data.Attributes));
    EXPECT_EQ(data.Size, 1234);
    EXPECT_EQ(data.LastWriteTime, (TFileTime {1'600'000'000, 123'456'789}));
    EXPECT_EQ(GetFileData(missing, data, true), ENOENT);

    EXPECT_EQ(GetFileSize64(link), 1234);
    // Missing files and dangling links give 0, so the size alone does not tell them from an empty
    // file.
    EXPECT_EQ(GetFileSize64(missing), 0);
    EXPECT_EQ(GetFileSize64(dangling), 0);
    EXPECT_TRUE(GetFileLastWrite(missing).isNull());

    EXPECT_TRUE(LongFileExists(link));
    EXPECT_FALSE(LongFileExists(dangling));
    EXPECT_FALSE(LongFileExists(dir.path()));
    const QDateTime fallback(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    EXPECT_EQ(LongFileAge(missing, fallback), fallback);
    // The 123'456'789 ns become 123 ms, and the rest is cut off.
    EXPECT_EQ(LongFileAge(file, fallback), QDateTime::fromMSecsSinceEpoch(1'600'000'000'123, Qt::UTC));
}

TEST(FileUtilsData, TimeConversions)
{
    QDateTime dt;
    // Milliseconds are cut, not rounded: 999'999'999 ns give 999 ms and do not carry into the next
    // second.
    ASSERT_TRUE(FileTimeToDateTime({1'600'000'000, 999'999'999}, dt));
    EXPECT_EQ(dt.timeSpec(), Qt::UTC);
    EXPECT_EQ(dt.toMSecsSinceEpoch(), 1'600'000'000'999);

    TFileTime ft;
    // The nanosecond part counts forward from the second below, so -1.5 s is stored as -2 s plus
    // 500'000'000 ns.
    ASSERT_TRUE(DateTimeToFileTime(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC), ft));
    EXPECT_EQ(ft, (TFileTime {-2, 500'000'000}));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1'000, Qt::LocalTime);
    ASSERT_TRUE(DateTimeToFileTime(local, ft));
    EXPECT_EQ(ft, (TFileTime {1, 0})) << "the instant, not the wall-clock fields";

    // Nanoseconds must lie between 0 and 999'999'999, and INT64_MAX seconds do not fit into 64-bit
    // milliseconds. The call returns false but still sets dt, to the current time.
    for (const TFileTime bad : {TFileTime {0, 1'000'000'000}, TFileTime {0, -1}, TFileTime {INT64_MAX, 0}}) {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        EXPECT_FALSE(FileTimeToDateTime(bad, dt));
        EXPECT_GE(dt, before) << "the current time instead";
    }
    EXPECT_FALSE(DateTimeToFileTime(QDateTime(), ft));

    // Rounds to the nearest second with halves going up: 10.5 becomes 11, and -1.5 becomes -1.
    EXPECT_EQ(FileTimeToUnixTime({10, 499'999'999}), 10);
    EXPECT_EQ(FileTimeToUnixTime({10, 500'000'000}), 11);
    EXPECT_EQ(FileTimeToUnixTime({-2, 500'000'000}), -1);
}

TEST(FileUtilsData, SizeToStr)
{
    struct Case {
        qint64 size;
        bool si;
        QString expected;
    };
    // Units step by 1000 with si and by 1024 without. Values are shown with three digits, as 1.50,
    // 15.0 and 150. GB is the largest SI unit here, so 5000000000000 stays 5000.00 GB. Negative
    // sizes are given in plain bytes.
    const std::vector<Case> cases = {
        {0, true, u"0 B"_s},
        {999, true, u"999 B"_s},
        {1500, true, u"1.50 kB"_s},
        {15000, true, u"15.0 kB"_s},
        {150000, true, u"150 kB"_s},
        {1500000, true, u"1.50 MB"_s},
        {1500000000, true, u"1.50 GB"_s},
        {5000000000000, true, u"5000.00 GB"_s},
        {-5000, true, u"-5000 B"_s},
        {1023, false, u"1023 B"_s},
        {1024, false, u"1.00 KiB"_s},
        {15 * 1024 * 1024 + 512 * 1024, false, u"15.5 MiB"_s},
        {qint64(3) << 30, false, u"3.00 GiB"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SizeToStr(c.size, c.si, u'.'), c.expected) << c.size;
    EXPECT_EQ(SizeToStr(1500, true, u','), u"1,50 kB"_s);
    // Without a third argument the decimal sign comes from the system locale, so the expected text
    // is built from it.
    EXPECT_EQ(SizeToStr(1500, true), u"1"_s + QLocale::system().decimalPoint() + u"50 kB"_s);
}
