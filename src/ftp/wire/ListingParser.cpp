/*
 * Turns the text of an FTP folder listing into entries, one line at a time, for three layouts: "ls
 * -l", DOS style and MLSD facts. The layout is taken from the caller or from the first line that
 * fits one, and then used for the whole listing. Parsers work on views into the line and carry
 * word offsets, because a name is cut from the raw line to keep its blanks. A line that doesn't
 * fit yields nothing and is dropped without an error. Times from the first two layouts hold the
 * server's own clock reading in a UTC QDateTime and are tagged ServerLocal; only MLSD times are
 * tagged Utc.
 */
#include "ftp/wire/ListingParser.h"

#include <QStringList>
#include <QTime>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {

namespace {

qsizetype skipBlanks(QStringView line, qsizetype i)
{
    while (i < line.size() && line[i].isSpace())
        ++i;
    return i;
}

// A blank-separated word of a line and where it lies in the line.
struct Token {
    // A view into the line, so a token must not outlive the text it was cut from.
    QStringView text;
    qsizetype end = 0; // index just after the word
};

// Stops after maxTokens words, so a long name isn't split further than needed. Trailing blanks
// give no token.
QList<Token> tokenize(QStringView line, int maxTokens)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < line.size() && tokens.size() < maxTokens) {
        i = skipBlanks(line, i);
        const qsizetype start = i;
        while (i < line.size() && !line[i].isSpace())
            ++i;
        if (i > start)
            tokens.append({line.mid(start, i - start), i});
    }
    return tokens;
}

// ASCII digits only, and false for an empty view. Callers rely on both before they convert with
// toInt or toLongLong.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// 1 to 12, or 0 when the word is no English month abbreviation.
int monthNumber(QStringView s)
{
    static const std::array<QStringView, 12> months = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    if (s.size() != 3)
        return 0;
    for (size_t i = 0; i < months.size(); ++i)
        if (s.compare(months[i], Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

// Returns 0 for anything that is no day from 1 to 31. Whether the month has that day is left to
// QDate.
int dayNumber(QStringView s)
{
    if (s.size() > 2 || !allDigits(s))
        return 0;
    const int day = s.toInt();
    return day >= 1 && day <= 31 ? day : 0;
}

// "10:15", "9:05" or "10:15:30"; an invalid time otherwise. Read by hand:
// a listing has a time on every line, and QTime::fromString costs more
// than all the rest of a line.
QTime clockTime(QStringView s)
{
    const qsizetype colon = s.indexOf(u':');
    // Without a colon indexOf gives -1; the max keeps first() in range, and the empty hours then
    // fail the test below.
    const QStringView hours = s.first(std::max<qsizetype>(colon, 0));
    const QStringView rest = s.sliced(colon + 1); // "mm" or "mm:ss"
    // The order matters: the length of rest is checked before first(2), rest[2] and sliced(3)
    // touch it. Values out of range, such as "25:00", pass here but make an invalid QTime.
    if (hours.isEmpty() || hours.size() > 2 || !allDigits(hours) || (rest.size() != 2 && rest.size() != 5)
        || !allDigits(rest.first(2)) || (rest.size() == 5 && (rest[2] != u':' || !allDigits(rest.sliced(3)))))
        return {};
    return QTime(hours.toInt(), rest.first(2).toInt(), rest.size() == 5 ? rest.sliced(3).toInt() : 0);
}

bool isYear(QStringView s)
{
    // Four digits without a colon can't be a clock time, so this test alone tells "2023" from
    // "10:15".
    return s.size() == 4 && allDigits(s) && s.toInt() >= 1900;
}

// "ls -l" prints the year only for dates more than half a year back, or
// ahead; without it the date is the nearest one, and some servers also
// print future dates this way.
QDate dateWithoutYear(int month, int day, QDate today)
{
    // Takes the newest year that puts the date no later than 183 days ahead. On 2024-01-10 the
    // limit is 2024-07-11, so "Dec 31" becomes 2023-12-31; on 2024-12-20 it is 2025-06-21, so "Jan
    // 5" becomes 2025-01-05.
    const QDate latest = today.addDays(183);
    // Feb 29 is invalid in most years, so the search goes on to the last leap year. Eight years
    // back covers the longest gap between two, around a century year that has none.
    for (int year = today.year() + 1; year >= today.year() - 8; --year) {
        const QDate d(year, month, day);
        if (d.isValid() && d <= latest)
            return d;
    }
    return {};
}

bool isUnixPermissions(QStringView s)
{
    // Type, nine rights, and maybe a mark for ACLs or security contexts.
    if (s.size() < 10 || s.size() > 11 || !u"-dlcbpsD"_s.contains(s[0]))
        return false;
    for (qsizetype i = 1; i < 10; ++i)
        if (!u"-rwxsStTlL"_s.contains(s[i]))
            return false;
    return s.size() == 10 || u".+@"_s.contains(s[10]);
}

// Devices, pipes and sockets all end up as Other.
ListingEntryKind unixKind(QChar type)
{
    switch (type.unicode()) {
    case u'-':
        return ListingEntryKind::File;
    case u'd':
        return ListingEntryKind::Directory;
    case u'l':
        return ListingEntryKind::Link;
    default:
        return ListingEntryKind::Other;
    }
}

// "Jan 31 10:15" or "Jan 31  2023".
std::optional<QDateTime> monthDayDate(QStringView month, QStringView day, QStringView timeOrYear, QDate today)
{
    const int m = monthNumber(month);
    const int d = dayNumber(day);
    if (!m || !d)
        return std::nullopt;
    QDate date;
    QTime time(0, 0);
    if (isYear(timeOrYear)) {
        date = QDate(timeOrYear.toInt(), m, d);
    } else {
        // A word that is neither a year nor a time leaves date invalid, which rejects the three
        // words below. With a year, the time stays midnight.
        time = clockTime(timeOrYear);
        if (time.isValid())
            date = dateWithoutYear(m, d, today);
    }
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// "2024-01-31 10:15", as "ls -l --time-style=long-iso" writes it.
std::optional<QDateTime> isoDate(QStringView day, QStringView time)
{
    if (day.size() != 10 || day[4] != u'-' || day[7] != u'-' || !allDigits(day.first(4))
        || !allDigits(day.sliced(5, 2)) || !allDigits(day.sliced(8)))
        return std::nullopt;
    const QDate d(day.first(4).toInt(), day.sliced(5, 2).toInt(), day.sliced(8).toInt());
    const QTime t = clockTime(time);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t, Qt::UTC);
}

// A date found in a line, together with the offset where the name after it begins.
struct UnixDate {
    qsizetype nameStart = 0; // one blank after the date
    QDateTime modified;
};

// The date when one starts at word i and a name follows it.
std::optional<UnixDate> unixDateAt(QStringView line, const QList<Token> &t, int i, QDate today)
{
    std::optional<UnixDate> found;
    if (i + 2 < t.size()) {
        if (std::optional<QDateTime> d = monthDayDate(t[i].text, t[i + 1].text, t[i + 2].text, today))
            found = UnixDate{t[i + 2].end + 1, *d};
    }
    // The ISO form takes two words instead of three, so it can still fit where too few words are
    // left for the first form.
    if (!found && i + 1 < t.size()) {
        if (std::optional<QDateTime> d = isoDate(t[i].text, t[i + 1].text))
            found = UnixDate{t[i + 1].end + 1, *d};
    }
    // The line ends with the date, so there is no name to return.
    if (found && found->nameStart >= line.size())
        return std::nullopt;
    return found;
}

// Permissions, [links], owner, [group], size (or "major, minor" for a
// device), date, name. The name starts one blank after the date, so names
// with leading, inner and trailing blanks stay whole.
std::optional<ListingEntry> parseUnix(QStringView line, QDate today)
{
    // Ten words are enough: the date starts at word 7 at the latest and takes three, up to word 9.
    const QList<Token> t = tokenize(line, 10);
    // Five words is the shortest line that can fit: permissions, size, a two-word ISO date and a
    // name.
    if (t.size() < 5 || !isUnixPermissions(t[0].text))
        return std::nullopt;
    const QChar type = t[0].text[0];
    const bool device = type == u'c' || type == u'b';
    // Link count, owner and group may be missing, so the date is searched for instead of expected
    // at a fixed word. In "-rw-r--r-- 1 user group 1234 Jan 31 10:15 a b" word 1 is a number but
    // "user group 1234" is no date; word 4 is a number followed by one, so it is the size. The
    // first match wins, so a date inside the name isn't reached.
    for (int i = 2; i < t.size() && i <= 7; ++i) {
        if (!allDigits(t[i - 1].text))
            continue;
        const std::optional<UnixDate> date = unixDateAt(line, t, i, today);
        if (!date)
            continue;
        ListingEntry e;
        e.kind = unixKind(type);
        // For a device the number before the date is the minor number, not a size.
        e.size = device ? -1 : t[i - 1].text.toLongLong();
        e.modified = date->modified;
        e.time = ListingTime::ServerLocal;
        e.name = line.mid(date->nameStart).toString();
        if (e.kind == ListingEntryKind::Link) {
            // Splits at the first arrow. One at index 0 is left alone, since it would leave an
            // empty name.
            const qsizetype arrow = e.name.indexOf(u" -> "_s);
            if (arrow > 0) {
                e.linkTarget = e.name.mid(arrow + 4);
                e.name.truncate(arrow);
            }
        }
        if (e.name.isEmpty())
            return std::nullopt;
        return e;
    }
    return std::nullopt;
}

// "01-31-24" or "01-31-2024" (month first), also with "/".
QDate dosDate(QStringView s)
{
    if (s.size() != 8 && s.size() != 10)
        return {};
    const QChar sep = s[2];
    if ((sep != u'-' && sep != u'/') || s[5] != sep)
        return {};
    const QStringView m = s.mid(0, 2), d = s.mid(3, 2), y = s.mid(6);
    if (!allDigits(m) || !allDigits(d) || !allDigits(y))
        return {};
    int year = y.toInt();
    // Two-digit years turn over at 70: "69" is 2069 and "70" is 1970.
    if (y.size() == 2)
        year += year < 70 ? 2000 : 1900;
    return QDate(year, m.toInt(), d.toInt());
}

// "10:15AM", "10:15PM" or "22:15".
QTime dosTime(QStringView s)
{
    const QStringView suffix = s.size() > 2 ? s.right(2) : QStringView();
    const bool am = suffix.compare(u"AM", Qt::CaseInsensitive) == 0;
    const bool pm = suffix.compare(u"PM", Qt::CaseInsensitive) == 0;
    if (!am && !pm)
        return clockTime(s);
    // With a suffix the hour must be 1 to 12, so "0:15AM" and "13:15PM" are refused.
    const QTime t = clockTime(s.chopped(2));
    if (!t.isValid() || t.hour() < 1 || t.hour() > 12)
        return {};
    // The remainder turns 12 into 0 before the afternoon's 12 is added: "12:15AM" is 00:15,
    // "12:15PM" is 12:15 and "1:15PM" is 13:15.
    const int hour = t.hour() % 12 + (pm ? 12 : 0);
    return QTime(hour, t.minute(), t.second());
}

// IIS: "01-31-24  10:15AM       <DIR>          name" and
// "01-31-24  10:15AM              1234 name". The size column ends where
// "<DIR>" ends plus nine, so a name starts one blank after it either way.
std::optional<ListingEntry> parseDos(QStringView line)
{
    const QList<Token> t = tokenize(line, 3);
    if (t.size() < 3)
        return std::nullopt;
    const QDate date = dosDate(t[0].text);
    const QTime time = dosTime(t[1].text);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    ListingEntry e;
    e.modified = QDateTime(date, time, Qt::UTC);
    e.time = ListingTime::ServerLocal;
    // May lie past the end when nothing follows the third word; mid() then gives an empty name,
    // which is refused below.
    qsizetype nameStart = t[2].end + 1;
    if (t[2].text.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        e.kind = ListingEntryKind::Directory;
        // Nine blanks of padding and one separator. If exactly these ten are blank, any further
        // blanks belong to the name; with other spacing the name starts at the next non-blank, and
        // its leading blanks can't be told apart.
        const qsizetype padded = t[2].end + 10;
        const bool columns = padded < line.size() && line.mid(t[2].end, 10).trimmed().isEmpty();
        nameStart = columns ? padded : skipBlanks(line, t[2].end);
    } else if (allDigits(t[2].text)) {
        e.size = t[2].text.toLongLong();
    } else {
        return std::nullopt;
    }
    e.name = line.mid(nameStart).toString();
    if (e.name.isEmpty())
        return std::nullopt;
    return e;
}

// "20240131101500" or with a fraction, "20240131101500.123"; UTC.
QDateTime mlsxTime(QStringView value)
{
    // Fixed positions: four digits of year, then two each for month, day, hour, minute and second.
    const QStringView whole = value.left(14);
    if (whole.size() != 14 || !allDigits(whole))
        return {};
    const QDate date(whole.first(4).toInt(), whole.sliced(4, 2).toInt(), whole.sliced(6, 2).toInt());
    const QTime time(whole.sliced(8, 2).toInt(), whole.sliced(10, 2).toInt(), whole.sliced(12, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    int msecs = 0;
    // The fraction is cut or padded to three digits: ".5" gives 500 ms and ".123456" gives 123 ms.
    // A malformed fraction is ignored and the whole second kept.
    if (value.size() > 15 && value[14] == u'.' && allDigits(value.mid(15))) {
        QString fraction = value.mid(15, 3).toString();
        fraction.append(QString(3 - fraction.size(), u'0'));
        msecs = fraction.toInt();
    }
    return QDateTime(date, time.addMSecs(msecs), Qt::UTC);
}

// Facts, one blank, the name: "type=file;size=123;modify=20240131101500; a b;c".
std::optional<ListingEntry> parseMlsx(QStringView line)
{
    // The first blank ends the facts, so the name may itself contain blanks, ";" and "=".
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    ListingEntry e;
    // Stays Other when the type fact is missing or not one of those known below.
    e.kind = ListingEntryKind::Other;
    e.name = line.mid(blank + 1).toString();
    for (QStringView fact : line.left(blank).split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(u'=');
        // A fact without "=" or without a key discredits the whole line, not just that fact.
        if (eq <= 0)
            return std::nullopt;
        const QString key = fact.left(eq).toString().toLower();
        const QStringView value = fact.mid(eq + 1);
        if (key == u"type"_s) {
            // Lower case is for comparing only. The link target below is cut from value, which
            // keeps its case. "cdir" and "pdir" stand for the listed folder and its parent, not
            // for entries in it.
            const QString type = value.toString().toLower();
            if (type == u"cdir"_s || type == u"pdir"_s)
                return std::nullopt;
            if (type == u"file"_s) {
                e.kind = ListingEntryKind::File;
            } else if (type == u"dir"_s) {
                e.kind = ListingEntryKind::Directory;
            } else if (type.startsWith(u"os.unix=slink"_s) || type.startsWith(u"os.unix=symlink"_s)) {
                e.kind = ListingEntryKind::Link;
                const qsizetype colon = value.indexOf(u':');
                if (colon > 0)
                    e.linkTarget = value.mid(colon + 1).toString();
            }
        } else if (key == u"size"_s && allDigits(value)) {
            e.size = value.toLongLong();
        } else if (key == u"modify"_s) {
            e.modified = mlsxTime(value);
            e.time = e.modified.isValid() ? ListingTime::Utc : ListingTime::Unknown;
        }
    }
    if (e.name.isEmpty())
        return std::nullopt;
    return e;
}

bool looksLikeMlsx(QStringView line)
{
    // Needs a ";" right before the first blank and a "=" before that blank, so a "=" in the name
    // doesn't count.
    const qsizetype blank = line.indexOf(u' ');
    if (blank <= 0 || line[blank - 1] != u';')
        return false;
    const qsizetype eq = line.indexOf(u'=');
    return eq > 0 && eq < blank;
}

// A name with a control character cannot be a file we published, and sent
// back in a command a CR or LF in it would start a command of its own.
bool hasControlCharacter(QStringView name)
{
    for (QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Splitting at LF leaves the CR of a CRLF behind. Other trailing blanks stay, as they may belong
// to the name.
QStringView withoutLineEnd(QStringView line)
{
    while (!line.isEmpty() && (line.back() == u'\r' || line.back() == u'\n'))
        line.chop(1);
    return line;
}

} // namespace

// Tries the cheap MLSD test first, then the full DOS and Unix parsers, whose results are thrown
// away.
ListingFormat DetectListingLine(QStringView line)
{
    line = withoutLineEnd(line);
    if (looksLikeMlsx(line))
        return ListingFormat::Mlsx;
    if (parseDos(line))
        return ListingFormat::Dos;
    if (parseUnix(line, QDate(2000, 1, 1))) // any day: only the shape counts here
        return ListingFormat::Unix;
    return ListingFormat::Unknown;
}

// Lines of no known layout, such as the "total 12" that "ls -l" prints first, are passed over
// until one fits.
ListingFormat DetectListingFormat(QStringView listing)
{
    for (QStringView line : listing.split(u'\n')) {
        const ListingFormat f = DetectListingLine(line);
        if (f != ListingFormat::Unknown)
            return f;
    }
    return ListingFormat::Unknown;
}

// With a known format there is no detection, and a line in another layout gives nothing. today
// only matters for Unix dates without a year.
std::optional<ListingEntry> ParseListingLine(QStringView line, ListingFormat format, QDate today)
{
    line = withoutLineEnd(line);
    if (format == ListingFormat::Unknown)
        format = DetectListingLine(line);
    std::optional<ListingEntry> e;
    switch (format) {
    case ListingFormat::Unix:
        e = parseUnix(line, today);
        break;
    case ListingFormat::Dos:
        e = parseDos(line);
        break;
    case ListingFormat::Mlsx:
        e = parseMlsx(line);
        break;
    case ListingFormat::Unknown:
        break;
    }
    // The entry is dropped rather than its name altered, since a changed name would no longer
    // match the file on the server. "ls -la" lists "." and ".." as ordinary folders.
    if (e && (e->name == u"."_s || e->name == u".."_s || hasControlCharacter(e->name)))
        return std::nullopt;
    return e;
}

// An empty result can mean an empty folder or a listing that wasn't recognised; the caller can't
// tell them apart from the list alone.
QList<ListingEntry> ParseListing(QStringView listing, QDate today, ListingFormat format)
{
    if (format == ListingFormat::Unknown)
        format = DetectListingFormat(listing);
    QList<ListingEntry> entries;
    // Without this return, every line would go through detection again in ParseListingLine.
    if (format == ListingFormat::Unknown)
        return entries;
    for (QStringView line : listing.split(u'\n')) {
        if (std::optional<ListingEntry> e = ParseListingLine(line, format, today))
            entries.append(std::move(*e));
    }
    return entries;
}

} // namespace relayon::ftp
