/*
 * Turns version strings into file names, display text and cleanup patterns, and decides which
 * files a cleanup pattern covers. A version is read field by field into four numbers, with missing
 * or unreadable fields as 0, so names and patterns built from it agree. MatchesCleanup tests a
 * file name against such a pattern: exclusions and the wildcard match come first, then a check
 * that the version number does not go on past the pattern's fixed part.
 */
#include "run/VersionNaming.h"

#include "ProgramVersion.h"
#include "platform/Translate.h"
#include "run/FileNames.h"

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr int kMaxLevels = 4;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Sign, then one or more ASCII digits, within 64 bits.
std::optional<qint64> parseDecimal(QStringView field)
{
    const bool negative = field.startsWith(u'-');
    if (negative || field.startsWith(u'+'))
        field = field.mid(1);
    if (field.isEmpty())
        return std::nullopt;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (const QChar c : field) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // Tests for overflow before multiplying: this holds exactly when magnitude * 10 + digit
        // would exceed the limit.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // A magnitude of 2^63 does not fit a qint64 before it is negated, so one is taken off first
    // and subtracted again afterwards.
    return magnitude == 0 ? 0 : -qint64(magnitude - 1) - 1;
}

std::array<qint64, kMaxLevels> versionFields(const QString &version)
{
    QString rest = version;
    std::array<qint64, kMaxLevels> fields{};
    // An exhausted string gives 0, so "3.5" becomes 3, 5, 0, 0; a fifth field is ignored.
    for (qint64 &field : fields)
        field = ReadNextNumber(rest, u'.', 0);
    return fields;
}

// 3 gives "03", 12 "12", 123 "123".
QString atLeastTwoDigits(qint64 value)
{
    QString text = QString::number(value);
    const qsizetype digitsStart = value < 0 ? 1 : 0;
    if (text.size() - digitsStart < 2)
        text.insert(digitsStart, u'0');
    return text;
}

QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool sameChar(QChar a, QChar b, Qt::CaseSensitivity cs)
{
    return a == b || (cs == Qt::CaseInsensitive && a.toCaseFolded() == b.toCaseFolded());
}

} // namespace

// Cuts the first field off `s` and returns it as a number: "1.2.3" gives 1 and leaves "2.3". Only
// leading spaces are skipped; a stray character, as in "2b", makes the whole field the default
// value, yet the field is still removed so that the next call moves on.
qint64 ReadNextNumber(QString &s, QChar separator, qint64 defaultValue)
{
    qsizetype start = 0;
    while (start < s.size() && s.at(start) == u' ')
        ++start;
    if (start == s.size()) {
        s.clear();
        return defaultValue;
    }
    const qsizetype end = s.indexOf(separator, start);
    const QStringView field = QStringView(s).mid(start, end < 0 ? -1 : end - start);
    const qint64 value = parseDecimal(field).value_or(defaultValue);
    s.remove(0, end < 0 ? s.size() : end + 1);
    return value;
}

QString MakeVersionName(const QString &version, int levels)
{
    if (levels < 1)
        return {};
    const std::array<qint64, kMaxLevels> f = versionFields(version);
    QString name = QString::number(f[0]);
    if (levels >= 2)
        name += u'.' + QString::number(f[1]);
    if (levels >= 3)
        name += u'.' + atLeastTwoDigits(f[2]);
    if (levels >= 4)
        name += atLeastTwoDigits(f[3]);
    return name;
}

QString MakeVersionText(const QString &version, int levels)
{
    const std::array<qint64, kMaxLevels> f = versionFields(version);
    QStringList parts;
    for (int i = 0; i < std::min(levels, kMaxLevels); ++i)
        parts << QString::number(f[size_t(i)]);
    return parts.join(u'.');
}

QString VersionedSetupPath(const QString &setupFile, const QString &version, int versionLevel)
{
    return InsertNameSuffix(setupFile, u'-' + MakeVersionName(version, versionLevel));
}

QString CleanupPattern(const QString &setupFile, const QString &version, int keepVersion)
{
    // The empty pattern matches nothing in MatchesCleanup. Zero is allowed and gives the suffix
    // "-*"; 2 gives "-1.2*" for version 1.2.3.4.
    if (keepVersion < 0 || keepVersion > kMaxLevels)
        return {};
    const QString suffix = u'-' + MakeVersionName(version, keepVersion) + u'*';
    return fileNamePart(InsertNameSuffix(setupFile, suffix));
}

std::array<QString, 3> CompanionPatterns(const QString &pattern)
{
    return {NewExt(pattern, u"md5"_s), NewExt(pattern, u"sha256"_s),
            AddExt(pattern, u"sig"_s, AddExtMode::Append)};
}

bool MatchesWildcard(QStringView pattern, QStringView name, Qt::CaseSensitivity cs)
{
    // Greedy, going back only to the last "*": linear for one star, and
    // never worse than pattern length times name length.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype lastStar = -1;
    qsizetype resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            lastStar = p++;
            resumeAt = n;
        } else if (p < pattern.size() && sameChar(pattern[p], name[n], cs)) {
            ++p;
            ++n;
        } else if (lastStar >= 0) {
            // The last star takes one more character and matching restarts behind it: for "a*b"
            // and "aXbb" the star takes nothing, then "X", then "Xb", and only then does the end
            // fit.
            p = lastStar + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool MatchesCleanup(const TCleanupRule &rule, const QString &fileName)
{
    if (rule.Pattern.isEmpty() || rule.Excluded.contains(fileName, rule.Case)
        || !MatchesWildcard(rule.Pattern, fileName, rule.Case))
        return false;
    // With "-1.2*" a file of version 1.20 matches too, and the digit check below turns it away.
    // Level 0 must skip that check because the whole version stands where the star is, and level 3
    // because the digits after "-1.2.03" may be the fourth field.
    if (rule.KeepVersion != 1 && rule.KeepVersion != 2)
        return true;
    // The text before the first "*" ends with the version part; what the
    // name has right after it decides whether the number goes on.
    const qsizetype versionEnd = rule.Pattern.indexOf(u'*');
    // No wildcard stands before versionEnd, so the index is the same in pattern and name.
    return versionEnd < 0 || versionEnd >= fileName.size()
           || !isAsciiDigit(fileName.at(versionEnd));
}

platform::TFileVersionInfo ProgramVersionInfo()
{
    platform::TFileVersionInfo info;
    info.InternalName = QString::fromUtf8(kProgramName);
    info.Version = QString::fromUtf8(kProgramVersion);
    return info;
}

QString WithoutLastVersionField(const QString &version)
{
    const qsizetype dot = version.lastIndexOf(u'.');
    return dot < 0 ? version : version.left(dot);
}

QString ShortVersionText()
{
    return tx("Version") + u' ' + WithoutLastVersionField(QString::fromUtf8(kProgramVersion));
}

} // namespace relayon
