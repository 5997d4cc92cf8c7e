// Which remote and local names a run deletes. The clean-up must never
// match a name that is not an earlier version of this setup (or the
// checksum or signature file of one), and must match every name the
// program itself gave such a version unless another version the retention
// keeps has that name too. The expectation is derived here on its own: the
// name is taken apart into the setup's name, a version and the extension,
// and every reading of the version's fields at the task's level is
// compared; which versions share a name comes from version naming itself.
// The FTP mask matcher is checked against a plain table-driven matcher.

#include "FuzzInput.h"

#include "base/FileNames.h"
#include "ftp/ExtFtp.h"
#include "tasks/VersionNaming.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

using TFields = std::array<qint64, 4>;
using TReading = std::vector<QString>; // the fields in decimal, no leading zeros

// --- the expectation -----------------------------------------------------

const QRegularExpression kPlain(u"^(0|[1-9][0-9]*)$"_s);
const QRegularExpression kPadded(u"^(0[0-9]|[1-9][0-9]+)$"_s);

QString decimal(QStringView digits)
{
    qsizetype zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == u'0')
        ++zeros;
    return digits.sliced(zeros).toString();
}

// Every way the version part of a name can have been written: fields 1
// and 2 plain, field 3 with at least two digits, field 4 likewise and
// straight after it.
std::vector<TReading> readings(const QString &version)
{
    const QStringList groups = version.split(u'.');
    if (groups.size() > 3)
        return {};
    TReading head;
    for (qsizetype i = 0; i < std::min<qsizetype>(groups.size(), 2); ++i) {
        if (!kPlain.match(groups[i]).hasMatch())
            return {};
        head.push_back(groups[i]);
    }
    if (groups.size() < 3)
        return {head};
    std::vector<TReading> result;
    const QString &third = groups[2];
    if (kPadded.match(third).hasMatch()) {
        result.push_back(head);
        result.back().push_back(decimal(third));
    }
    for (qsizetype cut = 2; cut + 2 <= third.size(); ++cut) {
        if (kPadded.match(third.left(cut)).hasMatch() && kPadded.match(third.mid(cut)).hasMatch()) {
            result.push_back(head);
            result.back().push_back(decimal(third.left(cut)));
            result.back().push_back(decimal(third.mid(cut)));
        }
    }
    return result;
}

bool sameFirstFields(const TReading &reading, const TFields &current, int keep)
{
    if (qsizetype(reading.size()) < keep)
        return false;
    for (int i = 0; i < keep; ++i)
        if (reading[size_t(i)] != QString::number(current[size_t(i)]))
            return false;
    return true;
}

// The task's level tells how a name is read; a name that no version gets
// at that level is read in every way. Every reading must be given up.
bool earlierVersion(const QString &version, const TFields &current, int keep, int level)
{
    std::vector<TReading> all = readings(version);
    std::vector<TReading> atLevel;
    for (const TReading &reading : all)
        if (int(reading.size()) == level)
            atLevel.push_back(reading);
    const std::vector<TReading> &read = atLevel.empty() ? all : atLevel;
    if (read.empty())
        return false;
    for (const TReading &reading : read)
        if (!sameFirstFields(reading, current, keep))
            return false;
    return true;
}

// A checksum name of a setup without extension lost the version's last
// group ("Setup-4.7.md5" for Setup-4.7.03): any group may have stood there.
bool earlierVersionBut1Group(const QString &shortened, const TFields &current, int keep, int level)
{
    if (!shortened.contains(u'.') && earlierVersion(shortened, current, keep, level))
        return true;
    const std::vector<TReading> heads = readings(shortened);
    if (heads.size() != 1 || heads[0].size() > 2)
        return false;
    const TReading &head = heads[0];
    const int free = head.size() == 1 ? 1 : 2; // fields the lost group can hold
    if (keep > int(head.size()) + free)
        return false;
    return sameFirstFields(head, current, std::min<int>(keep, int(head.size())));
}

struct TSetupParts {
    QString stem; // "Setup" of "/rel/Setup.exe"
    QString ext;  // ".exe", or ""
};

TSetupParts partsOf(const QString &setupFile)
{
    const QString name = setupFile.mid(setupFile.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? TSetupParts{name, QString()} : TSetupParts{name.left(dot), name.mid(dot)};
}

// What a companion's name has in place of the setup's extension (the
// signature: after it), and whether it replaces the extension.
struct TTail {
    QString text;
    bool replacesExt = true;
};

TTail tailOf(const TSetupParts &setup, TCleanupKind kind)
{
    switch (kind) {
    case TCleanupKind::Setup:
        return {setup.ext, false};
    case TCleanupKind::Signature:
        return {(setup.ext.endsWith(u'.') ? setup.ext.chopped(1) : setup.ext) + u".sig"_s, false};
    case TCleanupKind::Md5:
        return {u".md5"_s};
    case TCleanupKind::Sha256:
        return {u".sha256"_s};
    case TCleanupKind::Md5List:
        return {u".md5sums"_s};
    case TCleanupKind::Sha256List:
        return {u".sha256sums"_s};
    case TCleanupKind::Sha256ListSignature:
        return {u".sha256sums.sig"_s};
    }
    return {};
}

// Without an extension a checksum file's name loses the version's last
// group instead: what it stood for cannot be told.
bool shortenedName(const TSetupParts &setup, TCleanupKind kind)
{
    return tailOf(setup, kind).replacesExt && setup.ext.isEmpty();
}

bool expectedRemovable(const TSetupParts &setup, const TFields &current, int keep, int level, TCleanupKind kind,
                       const QString &name, Qt::CaseSensitivity cs)
{
    const QString head = setup.stem + u'-';
    const QString tail = tailOf(setup, kind).text;
    if (name.size() <= head.size() + tail.size() || !name.startsWith(head, cs) || !name.endsWith(tail, cs))
        return false;
    const QString version = name.mid(head.size(), name.size() - head.size() - tail.size());
    return shortenedName(setup, kind) ? earlierVersionBut1Group(version, current, keep, level)
                                      : earlierVersion(version, current, keep, level);
}

// --- the FTP mask, as a table of steps -----------------------------------

struct TMaskStep {
    enum { Literal, Any, Star, Set } kind = Literal;
    QChar c;
    bool negate = false;
    QList<std::pair<QChar, QChar>> ranges;
};

std::vector<TMaskStep> compile(QStringView mask)
{
    std::vector<TMaskStep> steps;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        TMaskStep step;
        const QChar c = mask[i];
        if (c == u'*' || c == u'?') {
            step.kind = c == u'*' ? TMaskStep::Star : TMaskStep::Any;
        } else if (c == u'[') {
            // "[", an optional "!", at least one member ("]" counts as one
            // first), members up to "]"; without the "]" it is a "[".
            qsizetype j = i + 1;
            step.negate = j < mask.size() && mask[j] == u'!';
            j += step.negate ? 1 : 0;
            bool first = true;
            for (; j < mask.size() && (first || mask[j] != u']'); ++j, first = false) {
                if (j + 2 < mask.size() && mask[j + 1] == u'-' && mask[j + 2] != u']') {
                    step.ranges.append({mask[j].toLower(), mask[j + 2].toLower()});
                    j += 2;
                } else {
                    step.ranges.append({mask[j].toLower(), mask[j].toLower()});
                }
            }
            if (j < mask.size()) {
                step.kind = TMaskStep::Set;
                i = j;
            } else {
                step = TMaskStep();
                step.c = c;
            }
        } else {
            step.c = c;
        }
        steps.push_back(step);
    }
    return steps;
}

bool stepMatches(const TMaskStep &step, QChar c)
{
    const QChar lower = c.toLower();
    switch (step.kind) {
    case TMaskStep::Literal:
        return step.c.toLower() == lower;
    case TMaskStep::Any:
        return true;
    case TMaskStep::Set: {
        bool found = false;
        for (const auto &[from, to] : step.ranges)
            found = found || (lower >= from && lower <= to);
        return found != step.negate;
    }
    case TMaskStep::Star:
        break;
    }
    return false;
}

bool referenceMatch(QStringView mask, QStringView name)
{
    const std::vector<TMaskStep> steps = compile(mask);
    // can[j]: the steps so far match the first j characters of the name.
    std::vector<char> can(size_t(name.size()) + 1, 0);
    can[0] = 1;
    for (const TMaskStep &step : steps) {
        std::vector<char> next(can.size(), 0);
        for (size_t j = 0; j < can.size(); ++j) {
            if (step.kind == TMaskStep::Star)
                next[j] = can[j] || (j > 0 && next[j - 1]);
            else if (j > 0)
                next[j] = can[j - 1] && stepMatches(step, name[qsizetype(j) - 1]);
        }
        can = std::move(next);
    }
    return can.back();
}

// --- the input -------------------------------------------------------------

qint64 fieldOf(std::uint8_t byte)
{
    return byte < 200 ? byte : qint64(byte - 200) * 997 + 100;
}

struct TInput {
    int keep = 0;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    int level = 1;
    TCleanupKind kind = TCleanupKind::Setup;
    TFields current{};
    TFields other{};
    QStringList lines;
};

QString versionText(const TFields &f)
{
    return u"%1.%2.%3.%4"_s.arg(f[0]).arg(f[1]).arg(f[2]).arg(f[3]);
}

// Bytes 0-9: retention, flags (case, level, kind), this version's four
// fields, another version's (a set top bit takes this version's field).
// Then UTF-8 lines: the setup file, an FTP mask, names.
std::optional<TInput> parse(const std::uint8_t *data, std::size_t size)
{
    if (size < 10)
        return std::nullopt;
    TInput in;
    in.keep = data[0] % 7 - 1;
    in.cs = data[1] & 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    in.level = 1 + (data[1] >> 1) % 4;
    in.kind = TCleanupKind((data[1] >> 3) % 7);
    for (size_t i = 0; i < 4; ++i) {
        in.current[i] = fieldOf(data[2 + i]);
        in.other[i] = data[6 + i] & 0x80 ? in.current[i] : fieldOf(data[6 + i] & 0x7F);
    }
    in.lines = QString::fromUtf8(fuzz::bytesOf(data + 10, size - 10)).split(u'\n');
    if (in.lines[0].isEmpty())
        in.lines[0] = u"/rel/Setup.exe"_s;
    return in;
}

bool removedBy(const std::vector<TCleanupRule> &rules, TCleanupKind kind, const QString &name)
{
    for (const TCleanupRule &rule : rules)
        if (rule.Kind == kind && MatchesCleanup(rule, name))
            return true;
    return false;
}

// The names the run gives the release's companions.
QString companionOf(TCleanupKind kind, const QString &release)
{
    switch (kind) {
    case TCleanupKind::Setup:
        break;
    case TCleanupKind::Md5:
        return NewExt(release, u"md5"_s);
    case TCleanupKind::Sha256:
        return NewExt(release, u"sha256"_s);
    case TCleanupKind::Signature:
        return AddExt(release, u"sig"_s, AddExtMode::Append);
    case TCleanupKind::Md5List:
        return NewExt(release, u"md5sums"_s);
    case TCleanupKind::Sha256List:
        return NewExt(release, u"sha256sums"_s);
    case TCleanupKind::Sha256ListSignature:
        return AddExt(NewExt(release, u"sha256sums"_s), u"sig"_s, AddExtMode::Append);
    }
    return release;
}

// The versions that version naming gives the same name at `level` as
// `made`: at level 4 every cut of the third group into fields 3 and 4
// that names back to it.
std::vector<TFields> versionsNamed(const TFields &made, int level)
{
    std::vector<TFields> versions{made};
    const QString name = MakeVersionName(versionText(made), level);
    const QString third = name.section(u'.', 2);
    for (qsizetype cut = 1; level == 4 && cut < third.size(); ++cut) {
        const TFields v{made[0], made[1], third.left(cut).toLongLong(), third.mid(cut).toLongLong()};
        if (v != made && MakeVersionName(versionText(v), 4) == name)
            versions.push_back(v);
    }
    return versions;
}

// The name the program gives the other version (or its companion) is
// removed exactly when the retention gives up every version of that name.
// A checksum name that lost the last group may also be another's.
void checkOwnName(const TInput &in, const std::vector<TCleanupRule> &rules)
{
    const QString setup = in.lines[0];
    const QString release = VersionedSetupPath(setup, versionText(in.other), in.level);
    const QString file = release.mid(release.lastIndexOf(u'/') + 1);
    const QString name = companionOf(in.kind, file);
    if (name.contains(u'/'))
        return;
    bool expected = in.keep >= 0 && in.keep <= 4 && in.level >= in.keep;
    for (const TFields &version : versionsNamed(in.other, in.level))
        for (int i = 0; i < std::min(in.keep, 4); ++i)
            expected = expected && version[size_t(i)] == in.current[size_t(i)];
    if (expected)
        fuzz::require(removedBy(rules, in.kind, name));
    else if (!shortenedName(partsOf(setup), in.kind))
        fuzz::require(!removedBy(rules, in.kind, name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<TInput> in = parse(data, size);
    if (!in)
        return 0;
    const QString &setup = in->lines[0];
    const std::vector<TCleanupRule> rules =
        CleanupRules(setup, versionText(in->current), in->level, in->keep, in->cs);
    const TSetupParts parts = partsOf(setup);
    for (qsizetype i = 1; i < in->lines.size(); ++i) {
        const QString &name = in->lines[i];
        for (const TCleanupRule &rule : rules) {
            if (MatchesCleanup(rule, name))
                fuzz::require(expectedRemovable(parts, in->current, in->keep, in->level, rule.Kind, name, in->cs));
        }
        if (i >= 2 && in->lines[1].size() <= 256 && name.size() <= 256)
            fuzz::require(MatchesFtpMask(in->lines[1], name) == referenceMatch(in->lines[1], name));
    }
    checkOwnName(*in, rules);
    return 0;
}
