#include "tasks/VersionNaming.h"

#include "ProgramVersion.h"
#include "base/FileNames.h"
#include "platform/Translate.h"

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Both the number of fields read from a version and the highest valid retention.
constexpr int kMaxLevels = 4;

// QChar::isDigit would also accept digits of other scripts, for which subtracting '0' in
// parseDecimal gives no digit value.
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
    // The negative range reaches one further than the positive one, so "-9223372036854775808" is
    // accepted while the same digits without the sign are not.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (const QChar c : field) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // Tested before multiplying, so that magnitude * 10 + digit can neither pass the limit nor
        // wrap around.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // Negating magnitude - 1 and then subtracting 1 reaches the lowest 64-bit value without
    // forming its positive counterpart, which does not fit in qint64.
    return magnitude == 0 ? 0 : -qint64(magnitude - 1) - 1;
}

std::array<qint64, kMaxLevels> versionFields(const QString &version)
{
    QString rest = version;
    std::array<qint64, kMaxLevels> fields{};
    // Each call eats one field from the front of rest. Once rest is empty the remaining fields
    // become 0, so "4.7" gives 4, 7, 0, 0; anything after a fourth field is ignored.
    for (qint64 &field : fields)
        field = ReadNextNumber(rest, u'.', 0);
    return fields;
}

// 3 gives "03", 12 "12", 123 "123".
QString atLeastTwoDigits(qint64 value)
{
    QString text = QString::number(value);
    // The zero goes behind a minus sign: -3 gives "-03".
    const qsizetype digitsStart = value < 0 ? 1 : 0;
    if (text.size() - digitsStart < 2)
        text.insert(digitsStart, u'0');
    return text;
}

QString fileNamePart(const QString &path)
{
    // Without a "/" lastIndexOf gives -1, so the whole string is taken.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool allAsciiDigits(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isAsciiDigit);
}

// A field as QString::number writes one that is not negative: "0", "47".
bool isPlainField(QStringView s)
{
    // parseDecimal is here for the range: digits too large for 64 bits could not have come from a
    // version number.
    return allAsciiDigits(s) && (s.size() == 1 || s[0] != u'0') && parseDecimal(s).has_value();
}

// A field as atLeastTwoDigits writes one that is not negative: "03", "12",
// "123", never "3" or "012".
bool isPaddedField(QStringView s)
{
    // A leading zero is padding and so only possible at exactly two digits.
    return s.size() >= 2 && allAsciiDigits(s) && (s[0] != u'0' || s.size() == 2) && parseDecimal(s).has_value();
}

using TReading = std::vector<qint64>;

// Every way version naming can have written `name`: fields 1 and 2 plain,
// then field 3 alone (level 3) or fields 3 and 4 run together (level 4).
// "4.7.12123" has two readings, 4.7.12.123 and 4.7.121.23. A field has at
// most 19 digits, which keeps the search short.
std::vector<TReading> versionReadings(QStringView name)
{
    const QList<QStringView> groups = name.split(u'.');
    if (groups.size() > 3)
        return {};
    TReading head;
    for (qsizetype i = 0; i < std::min<qsizetype>(groups.size(), 2); ++i) {
        if (!isPlainField(groups[i]))
            return {};
        head.push_back(*parseDecimal(groups[i]));
    }
    if (groups.size() < 3)
        return {head};
    const QStringView third = groups[2];
    std::vector<TReading> readings;
    if (isPaddedField(third)) {
        readings.push_back(head);
        readings.back().push_back(*parseDecimal(third));
    }
    for (qsizetype cut = 2; third.size() <= 2 * 19 && cut + 2 <= third.size(); ++cut) {
        if (isPaddedField(third.first(cut)) && isPaddedField(third.sliced(cut))) {
            readings.push_back(head);
            readings.back().push_back(*parseDecimal(third.first(cut)));
            readings.back().push_back(*parseDecimal(third.sliced(cut)));
        }
    }
    return readings;
}

// Whether the retention gives up the version `name` stands for. The
// task's level says how a name is read: at level 4 "4.7.1205" is 4.7.12.5,
// never 4.7.1205. A name of another level (the task's level was changed)
// is read in every way it can be. When the readings disagree the name is
// kept: it may be a version the retention keeps.
bool givenUp(const TCleanupRule &rule, QStringView name)
{
    std::vector<TReading> readings = versionReadings(name);
    const auto otherLevel = [&rule](const TReading &r) { return qsizetype(r.size()) != rule.VersionLevel; };
    if (!std::all_of(readings.begin(), readings.end(), otherLevel))
        std::erase_if(readings, otherLevel);
    const auto kept = [&rule](const TReading &r) {
        return qsizetype(r.size()) < rule.FixedFields.size()
               || !std::equal(rule.FixedFields.begin(), rule.FixedFields.end(), r.begin());
    };
    return !readings.empty() && std::none_of(readings.begin(), readings.end(), kept);
}

QString companionName(TCleanupKind kind, const QString &name)
{
    switch (kind) {
    case TCleanupKind::Md5:
        return NewExt(name, u"md5"_s);
    case TCleanupKind::Sha256:
        return NewExt(name, u"sha256"_s);
    case TCleanupKind::Signature:
        return AddExt(name, u"sig"_s, AddExtMode::Append);
    case TCleanupKind::Md5List:
        return NewExt(name, u"md5sums"_s);
    case TCleanupKind::Sha256List:
        return NewExt(name, u"sha256sums"_s);
    case TCleanupKind::Sha256ListSignature:
        return AddExt(NewExt(name, u"sha256sums"_s), u"sig"_s, AddExtMode::Append);
    case TCleanupKind::Setup:
        break;
    }
    // A setup is its own companion, which lets MatchesCleanup run the same comparison for every
    // kind.
    return name;
}

// What a companion's name ends with in place of the setup's extension
// (the signature: after it).
QString companionEnding(TCleanupKind kind)
{
    switch (kind) {
    case TCleanupKind::Md5:
        return u".md5"_s;
    case TCleanupKind::Sha256:
        return u".sha256"_s;
    case TCleanupKind::Signature:
        return u".sig"_s;
    case TCleanupKind::Md5List:
        return u".md5sums"_s;
    case TCleanupKind::Sha256List:
        return u".sha256sums"_s;
    case TCleanupKind::Sha256ListSignature:
        return u".sha256sums.sig"_s;
    case TCleanupKind::Setup:
        break;
    }
    return {};
}

// Whether `name` is the setup's versioned name for a version the rule
// gives up.
bool isEarlierRelease(const TCleanupRule &rule, const QString &name)
{
    const QString base = RemoveExt(rule.SetupName) + u'-';
    const QStringView ext = QStringView(rule.SetupName).sliced(base.size() - 1);
    if (name.size() <= base.size() + ext.size() || !name.startsWith(base, rule.Case)
        || !name.endsWith(ext, rule.Case))
        return false;
    const QStringView version = QStringView(name).sliced(base.size(), name.size() - base.size() - ext.size());
    return givenUp(rule, version);
}

// The names of which `fileName` could be the companion: taken apart by
// what the companion's extension does to a name. Every candidate is
// checked in full afterwards, so a few too many do no harm.
QStringList releaseCandidates(const TCleanupRule &rule, const QString &fileName)
{
    if (rule.Kind == TCleanupKind::Setup)
        return {fileName};
    const QString ext = companionEnding(rule.Kind);
    if (!fileName.endsWith(ext, rule.Case))
        return {};
    const QString stem = fileName.chopped(ext.size());
    if (rule.Kind == TCleanupKind::Signature)
        return {stem, stem + u'.'}; // "a.exe.sig"; "a..sig" for a name that ended with "."
    // The checksum files and lists replace the extension. Without one, they
    // replace the version's last field: Setup-4.7.03 has Setup-4.7.md5.
    const QString setupExt = QStringView(rule.SetupName).sliced(RemoveExt(rule.SetupName).size()).toString();
    const QString lastFixed = rule.FixedVersion.section(u'.', -1);
    // The lost last field cannot be recovered, but all its values lead to the same companion name,
    // so one acceptable value is enough. ".0" suits field 2 and ".00" field 3, which needs two
    // digits; lastFixed serves when the lost field is itself fixed, as "03" is in "4.7.03".
    return {stem + setupExt, stem, stem + u".0"_s, stem + u".00"_s, stem + u'.' + lastFixed};
}

} // namespace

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
    // field is a view into s, so the number has to be read before s is shortened.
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
    // Joined without a dot, so that a name never has more than three dotted parts; isThirdGroup
    // relies on this.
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
    // MakeVersionName would not stop a bad retention: -1 gives "" just like 0, and the pattern
    // would then cover every version.
    if (keepVersion < 0 || keepVersion > kMaxLevels)
        return {};
    const QString suffix = u'-' + MakeVersionName(version, keepVersion) + u'*';
    return fileNamePart(InsertNameSuffix(setupFile, suffix));
}

std::array<QString, 3> CompanionPatterns(const QString &pattern)
{
    // Only the end of the name is changed, so this works on a wildcard as it does on a real file
    // name.
    return {companionName(TCleanupKind::Md5, pattern), companionName(TCleanupKind::Sha256, pattern),
            companionName(TCleanupKind::Signature, pattern)};
}

bool IsVersionName(QStringView name)
{
    return !versionReadings(name).empty();
}

std::vector<TCleanupRule> CleanupRules(const QString &setupFile, const QString &version, int versionLevel,
                                       int keepVersion, Qt::CaseSensitivity cs)
{
    if (keepVersion < 0 || keepVersion > kMaxLevels)
        return {};
    const std::array<qint64, kMaxLevels> fields = versionFields(version);
    std::vector<TCleanupRule> rules;
    for (TCleanupKind kind : {TCleanupKind::Setup, TCleanupKind::Md5, TCleanupKind::Sha256, TCleanupKind::Signature,
                              TCleanupKind::Md5List, TCleanupKind::Sha256List, TCleanupKind::Sha256ListSignature}) {
        TCleanupRule rule;
        rule.SetupName = fileNamePart(setupFile);
        rule.FixedVersion = MakeVersionName(version, keepVersion);
        rule.FixedFields = QList<qint64>(fields.begin(), fields.begin() + keepVersion);
        rule.KeepVersion = keepVersion;
        rule.VersionLevel = std::min(versionLevel, kMaxLevels); // as MakeVersionName writes them
        rule.Kind = kind;
        rule.Case = cs;
        rules.push_back(rule);
    }
    return rules;
}

bool MatchesCleanup(const TCleanupRule &rule, const QString &fileName)
{
    // The retention is checked again because a rule is a plain struct that need not come from
    // CleanupRules.
    if (rule.KeepVersion < 0 || rule.KeepVersion > kMaxLevels || rule.Excluded.contains(fileName, rule.Case))
        return false;
    const QStringList candidates = releaseCandidates(rule, fileName);
    return std::any_of(candidates.begin(), candidates.end(), [&](const QString &release) {
        // The second test discards guesses that do not lead back to this file. For "Setup-4.6.md5"
        // and "Setup.exe" the candidate "Setup-4.6.exe" passes both tests, while the bare
        // "Setup-4.6" already fails on its extension.
        return isEarlierRelease(rule, release)
               && companionName(rule.Kind, release).compare(fileName, rule.Case) == 0;
    });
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
    // Only the word is translated; the number is the same in every language.
    return tx("Version") + u' ' + WithoutLastVersionField(QString::fromUtf8(kProgramVersion));
}

} // namespace relayon
