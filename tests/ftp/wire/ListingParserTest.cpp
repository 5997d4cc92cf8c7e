#include "ftp/wire/ListingParser.h"

#include "testsupport/FtpTestServer.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {

void PrintTo(const ListingEntry &e, std::ostream *os)
{
    *os << '"' << e.name.toStdString() << "\" kind " << int(e.kind) << " size " << e.size << " time "
        << e.modified.toString(Qt::ISODateWithMs).toStdString() << " (" << int(e.time) << ") target \""
        << e.linkTarget.toStdString() << '"';
}

namespace {

using Kind = ListingEntryKind;
using Time = ListingTime;

std::string iso(const QDateTime &t)
{
    return t.toString(Qt::ISODateWithMs).toStdString();
}

QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text) + u'Z', Qt::ISODateWithMs);
}

struct LineCase {
    const char *line;
    ListingFormat format;   // what the line is detected as
    bool parsed;            // false: the line gives no entry
    const char *name = "";
    Kind kind = Kind::File;
    qint64 size = -1;
    const char *modified = ""; // ISO, empty: no time
    Time time = Time::ServerLocal;
    const char *target = "";
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << '"' << c.line << '"';
}

// The date the Unix lines without a year are read against.
const QDate kToday(2024, 3, 15);

class ListingLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLines, ParsesAsARealServerMeantIt)
{
    const LineCase &c = GetParam();
    const QString line = QString::fromUtf8(c.line);
    EXPECT_EQ(DetectListingLine(line), c.format);

    const std::optional<ListingEntry> e = ParseListingLine(line, ListingFormat::Unknown, kToday);
    ASSERT_EQ(e.has_value(), c.parsed) << (e ? ::testing::PrintToString(*e) : std::string());
    if (!e)
        return;
    EXPECT_EQ(e->name, QString::fromUtf8(c.name));
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(e->linkTarget, QString::fromUtf8(c.target));
    if (*c.modified) {
        EXPECT_EQ(iso(e->modified), iso(at(c.modified)));
        EXPECT_EQ(e->modified.timeSpec(), Qt::UTC);
        EXPECT_EQ(e->time, c.time);
    } else {
        EXPECT_FALSE(e->modified.isValid());
        EXPECT_EQ(e->time, Time::Unknown);
    }
}

const ListingFormat U = ListingFormat::Unix;
const ListingFormat D = ListingFormat::Dos;
const ListingFormat M = ListingFormat::Mlsx;
const ListingFormat N = ListingFormat::Unknown;

INSTANTIATE_TEST_SUITE_P(
    Unix, ListingLines,
    ::testing::Values(
        // pyftpdlib
        LineCase{"-rw-r--r--   1 root     root            6 Mar 14 05:53 a file.txt", U, true, "a file.txt",
                 Kind::File, 6, "2024-03-14T05:53:00"},
        LineCase{"lrwxrwxrwx   1 root     root           10 Mar 14 05:53 link -> a file.txt", U, true, "link",
                 Kind::Link, 10, "2024-03-14T05:53:00", Time::ServerLocal, "a file.txt"},
        LineCase{"drwxr-xr-x   2 root     root         4096 Jan 05  2021 sub", U, true, "sub", Kind::Directory,
                 4096, "2021-01-05T00:00:00"},
        // vsftpd: numeric owner and group
        LineCase{"-rw-r--r--    1 0        0         3000000 Dec 14 05:53 x.bin", U, true, "x.bin", Kind::File,
                 3000000, "2023-12-14T05:53:00"},
        LineCase{"drwxr-xr-x    2 102      105          4096 Sep 01  2019 new dir", U, true, "new dir",
                 Kind::Directory, 4096, "2019-09-01T00:00:00"},
        // Blanks in names stay as sent, leading, inner and trailing.
        LineCase{"-rw-r--r--   1 ftp      ftp          1234 Jan 31 10:15 two  blanks ", U, true, "two  blanks ",
                 Kind::File, 1234, "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r--   1 ftp      ftp          1234 Jan 31 10:15  leading", U, true, " leading", Kind::File,
                 1234, "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r--   1 ftp      ftp          1234 Jan 31  2020  leading", U, true, " leading",
                 Kind::File, 1234, "2020-01-31T00:00:00"},
        // A name that looks like a date and one with an arrow that is no link.
        LineCase{"-rw-r--r--   1 ftp      ftp            10 Jan 31 10:15 Feb 01 12:00 report", U, true,
                 "Feb 01 12:00 report", Kind::File, 10, "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r--   1 ftp      ftp            10 Jan 31 10:15 a -> b", U, true, "a -> b", Kind::File,
                 10, "2024-01-31T10:15:00"},
        // Columns missing: group, link count, owner and group.
        LineCase{"-rw-r--r--   1 ftp          1234 Jan 31 10:15 nogroup.txt", U, true, "nogroup.txt", Kind::File,
                 1234, "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r-- ftp ftp 1234 Jan 31 10:15 nolinks.txt", U, true, "nolinks.txt", Kind::File, 1234,
                 "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r-- 1 1234 Jan 31 10:15 bare.txt", U, true, "bare.txt", Kind::File, 1234,
                 "2024-01-31T10:15:00"},
        // An owner called like a month; marks for ACLs and SELinux.
        LineCase{"-rw-r--r--   1 may      staff          10 Jan 31 10:15 m.txt", U, true, "m.txt", Kind::File, 10,
                 "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r--+  1 u        g              10 Jan 31 10:15 acl.txt", U, true, "acl.txt", Kind::File,
                 10, "2024-01-31T10:15:00"},
        LineCase{"drwxr-xr-x.  3 u        g            4096 Jan 31 10:15 selinux", U, true, "selinux",
                 Kind::Directory, 4096, "2024-01-31T10:15:00"},
        // Devices show major and minor instead of a size.
        LineCase{"crw-rw-rw-   1 root     root       1,   3 Jan 31 10:15 null", U, true, "null", Kind::Other, -1,
                 "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r-- 1 u g 10 2024-01-31 10:15 iso.txt", U, true, "iso.txt", Kind::File, 10,
                 "2024-01-31T10:15:00"},
        LineCase{"-rw-r--r-- 1 u g 18446744073 Jan 31 10:15 big.iso", U, true, "big.iso", Kind::File, 18446744073,
                 "2024-01-31T10:15:00"},
        // Times and dates at the edges of their fields.
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 9:05 one-digit hour", U, true, "one-digit hour", Kind::File, 10,
                 "2024-01-31T09:05:00"},
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 23:59:58 seconds", U, true, "seconds", Kind::File, 10,
                 "2024-01-31T23:59:58"},
        LineCase{"-rw-r--r-- 1 u g 10 2024-02-29 00:00 leap day", U, true, "leap day", Kind::File, 10,
                 "2024-02-29T00:00:00"},
        // Not entries.
        LineCase{"total 12", N, false}, LineCase{"", N, false}, LineCase{"garbage line", N, false},
        LineCase{"drwxr-xr-x   2 u        g            4096 Jan 31 10:15 .", U, false},
        LineCase{"drwxr-xr-x   2 u        g            4096 Jan 31 10:15 ..", U, false},
        LineCase{"-rw-r--r--   1 u        g             ten Jan 31 10:15 bad size", N, false},
        LineCase{"-rw-r--r--   1 u        g              10 Feb 30 10:15 bad date", N, false},
        LineCase{"-rw-r--r--   1 u        g              10 Jan 31 10:15", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 24:00 bad hour", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 10:60 bad minute", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 10:5 short minute", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 Jan 31 10:15:7 short second", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 2023-02-29 10:15 bad iso date", N, false},
        LineCase{"-rw-r--r-- 1 u g 10 2024-1-31 10:15 short iso date", N, false}));

INSTANTIATE_TEST_SUITE_P(
    Dos, ListingLines,
    ::testing::Values(
        LineCase{"01-31-24  10:15AM       <DIR>          name with blanks", D, true, "name with blanks",
                 Kind::Directory, -1, "2024-01-31T10:15:00"},
        LineCase{"01-31-24  10:15PM              1234567 setup.exe", D, true, "setup.exe", Kind::File, 1234567,
                 "2024-01-31T22:15:00"},
        LineCase{"12-01-99  12:00AM                    0 old.txt", D, true, "old.txt", Kind::File, 0,
                 "1999-12-01T00:00:00"},
        LineCase{"02-07-12  12:47PM                  689  two lead.htm", D, true, " two lead.htm", Kind::File, 689,
                 "2012-02-07T12:47:00"},
        LineCase{"01-31-2024  12:30PM       <DIR>           leading", D, true, " leading", Kind::Directory, -1,
                 "2024-01-31T12:30:00"},
        LineCase{"01/31/24 22:15 <DIR> short", D, true, "short", Kind::Directory, -1, "2024-01-31T22:15:00"},
        LineCase{"01-31-24  10:15AM       <DIR>          .", D, false},
        LineCase{"13-01-24  10:15AM                    5 bad month", N, false},
        LineCase{"01-31-24  13:15PM                    5 bad hour", N, false}));

INSTANTIATE_TEST_SUITE_P(
    Mlsx, ListingLines,
    ::testing::Values(
        // pyftpdlib
        LineCase{"modify=20240131101500;perm=radfwMT;size=6;type=file;unique=fe00ga72375; a file.txt", M, true,
                 "a file.txt", Kind::File, 6, "2024-01-31T10:15:00", Time::Utc},
        LineCase{"modify=20240131101500;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga72376; sub", M, true, "sub",
                 Kind::Directory, 4096, "2024-01-31T10:15:00", Time::Utc},
        // ProFTPD, with the UNIX facts and a name holding "; " and "=".
        LineCase{"modify=20240131101500;perm=adfr;size=1234;type=file;unique=FD00U2C8F;UNIX.group=1000;"
                 "UNIX.mode=0644;UNIX.owner=1000; name; with a=b.txt",
                 M, true, "name; with a=b.txt", Kind::File, 1234, "2024-01-31T10:15:00", Time::Utc},
        LineCase{"modify=20240131101500;perm=adfr;size=9;type=OS.unix=symlink;unique=FD00U2C90;UNIX.mode=0777; ln",
                 M, true, "ln", Kind::Link, 9, "2024-01-31T10:15:00", Time::Utc},
        LineCase{"type=OS.unix=slink:/srv/target;size=12;modify=20240131101500;UNIX.mode=0777; slink", M, true,
                 "slink", Kind::Link, 12, "2024-01-31T10:15:00", Time::Utc, "/srv/target"},
        LineCase{"Type=File;Size=10;Modify=20240131101500.5; fraction", M, true, "fraction", Kind::File, 10,
                 "2024-01-31T10:15:00.500", Time::Utc},
        LineCase{"type=file;size=1;  leading blank", M, true, " leading blank", Kind::File, 1},
        LineCase{"type=file;size=1;modify=20230229101500; no such day", M, true, "no such day", Kind::File, 1},
        LineCase{"type=file;size=1;modify=20240131241500; no such hour", M, true, "no such hour", Kind::File, 1},
        LineCase{"type=OS.unix=chr-1/3;perm=; null", M, true, "null", Kind::Other},
        LineCase{"modify=20240131101500;perm=flcdmpe;type=cdir;unique=FD00U2C8E;UNIX.mode=0755; .", M, false},
        LineCase{"modify=20240131101500;perm=flcdmpe;type=pdir;unique=FD00U2C8D;UNIX.mode=0755; ..", M, false},
        LineCase{"type=file;size=1;nospace", N, false}));

// "ls -l" shows the time instead of the year for dates up to half a year
// back, and servers do the same for dates ahead; the year is the one that
// puts the date at most half a year after today.
TEST(ListingParser, UnixDateWithoutYear)
{
    struct Case {
        QDate today;
        const char *date;
        QDate expected;
    };
    const Case cases[] = {
        {{2024, 3, 15}, "Mar 15 10:15", {2024, 3, 15}}, {{2024, 3, 15}, "Sep 10 10:15", {2024, 9, 10}},
        {{2024, 3, 15}, "Oct 01 10:15", {2023, 10, 1}}, {{2024, 12, 20}, "Jan 05 10:15", {2025, 1, 5}},
        {{2024, 12, 20}, "Jul 01 10:15", {2024, 7, 1}}, {{2025, 3, 1}, "Feb 29 10:15", {2024, 2, 29}},
    };
    for (const Case &c : cases) {
        const QString line = u"-rw-r--r-- 1 u g 1 "_s + QString::fromLatin1(c.date) + u" f"_s;
        const std::optional<ListingEntry> e = ParseListingLine(line, ListingFormat::Unix, c.today);
        ASSERT_TRUE(e) << c.date;
        EXPECT_EQ(e->modified.date(), c.expected) << c.date << " on " << c.today.toString().toStdString();
    }
}

TEST(ListingParser, WholeListingsTakeTheFormatOfTheirFirstEntry)
{
    const QString unixListing = u"total 8\r\n"
                         "drwxr-xr-x   2 ftp      ftp          4096 Jan 31 10:15 .\r\n"
                         "-rw-r--r--   1 ftp      ftp             5 Jan 31 10:15 one two\r\n"
                         "lrwxrwxrwx   1 ftp      ftp             7 Jan 31 10:15 l -> one two\r\n"
                         "01-31-24  10:15AM                    5 dos line\r\n"
                         "\r\n"_s;
    EXPECT_EQ(DetectListingFormat(unixListing), ListingFormat::Unix);
    const QList<ListingEntry> entries = ParseListing(unixListing, kToday);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, u"one two"_s);
    EXPECT_EQ(entries[1].linkTarget, u"one two"_s);

    const QString dos = u"01-31-24  10:15AM       <DIR>          a b\n01-31-24  10:15AM  5 c\n"_s;
    EXPECT_EQ(DetectListingFormat(dos), ListingFormat::Dos);
    EXPECT_EQ(ParseListing(dos, kToday).size(), 2);

    // MLSD output is MLSx whatever it looks like: a name-only line counts.
    const QString mlsd = u"type=dir;modify=20240131101500; d\r\n type less\r\n"_s;
    const QList<ListingEntry> facts = ParseListing(mlsd, kToday, ListingFormat::Mlsx);
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[1].name, u"type less"_s);
    EXPECT_EQ(facts[1].kind, Kind::Other);

    EXPECT_TRUE(ParseListing(u"total 0\r\n"_s, kToday).isEmpty());
}

// What the real servers send, read back: names with blanks, sizes and
// times (both servers list times in UTC; LIST to the minute, MLSD to the
// second).
class ServerListings : public ::testing::TestWithParam<test::FtpServerKind> {};

QString listingOf(const test::FtpTestServer &server, const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"/usr/bin/python3"_s,
            {QStringLiteral(RELAYON_TESTS_DIR) + u"/servers/ftp_probe.py"_s, u"--host"_s, server.host(), u"--port"_s,
             QString::number(server.port()), u"--user"_s, server.user(), u"--password"_s, server.password(),
             u"RAW:CWD "_s + server.remoteDir(), command});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAll());
}

TEST_P(ServerListings, ReadBackWhatIsOnTheServer)
{
    test::FtpTestServer server({.kind = GetParam()});
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime recent = QDateTime(now.date().addDays(-20), QTime(9, 41, 27), Qt::UTC);
    const QDateTime old(QDate(2019, 7, 4), QTime(18, 5, 59), Qt::UTC);
    ASSERT_TRUE(server.putFile(u"recent file.txt"_s, "12345", recent));
    ASSERT_TRUE(server.putFile(u" old  one"_s, QByteArray(70000, 'x'), old));
    ASSERT_TRUE(server.putDir(u"sub dir"_s));

    const QString list = listingOf(server, u"LIST"_s);
    EXPECT_EQ(DetectListingFormat(list), ListingFormat::Unix) << list.toStdString();
    QList<ListingEntry> entries = ParseListing(list, now.date());
    std::sort(entries.begin(), entries.end(), [](auto &a, auto &b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3) << list.toStdString();
    EXPECT_EQ(entries[0].name, u" old  one"_s);
    EXPECT_EQ(entries[0].size, 70000);
    EXPECT_EQ(iso(entries[0].modified), iso(QDateTime(old.date(), QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(entries[1].name, u"recent file.txt"_s);
    EXPECT_EQ(entries[1].size, 5);
    EXPECT_EQ(iso(entries[1].modified), iso(QDateTime(recent.date(), QTime(9, 41), Qt::UTC)));
    EXPECT_EQ(entries[1].time, ListingTime::ServerLocal);
    EXPECT_EQ(entries[2].name, u"sub dir"_s);
    EXPECT_EQ(entries[2].kind, ListingEntryKind::Directory);

    if (GetParam() != test::FtpServerKind::PyFtpd)
        return; // vsftpd has no MLSD
    const QString mlsd = listingOf(server, u"MLSD"_s);
    entries = ParseListing(mlsd, now.date(), ListingFormat::Mlsx);
    std::sort(entries.begin(), entries.end(), [](auto &a, auto &b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3) << mlsd.toStdString();
    EXPECT_EQ(iso(entries[0].modified), iso(old));
    EXPECT_EQ(iso(entries[1].modified), iso(recent));
    EXPECT_EQ(entries[1].time, ListingTime::Utc);
    EXPECT_EQ(entries[2].kind, ListingEntryKind::Directory);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerListings,
                         ::testing::Values(test::FtpServerKind::PyFtpd, test::FtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<test::FtpServerKind> &p) {
                             return p.param == test::FtpServerKind::PyFtpd ? std::string("PyFtpd")
                                                                              : std::string("Vsftpd");
                         });

} // namespace
} // namespace relayon::ftp
