#pragma once

#include "platform/VersionInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace relayon {

// Takes the next field from the front of `s`: leading blanks are skipped,
// the field runs up to the first `separator` (or to the end), and the field
// and its separator are removed from `s`. The field is a signed decimal
// 64-bit number; an empty field, any other character in it (a trailing
// blank too) or an overflow gives `defaultValue`, and so does a blank `s`.
qint64 ReadNextNumber(QString &s, QChar separator, qint64 defaultValue);

// The version in the form that goes into file names. For 4.7.3.12, levels 1
// to 4 give "4", "4.7", "4.7.03", "4.7.0312": fields 3 and 4 have at least
// two digits, and field 4 follows field 3 without a separator. Missing or
// malformed fields count as 0. Levels below 1 give "", above 4 count as 4.
QString MakeVersionName(const QString &version, int levels);

// The plain dotted form: "4", "4.7", "4.7.3", "4.7.3.12". Levels as above.
QString MakeVersionText(const QString &version, int levels);

// "dir/Setup.exe", 4.7.3.12 and level 2 give "dir/Setup-4.7.exe".
QString VersionedSetupPath(const QString &setupFile, const QString &version, int versionLevel);

// The clean-up as the log shows it, a wildcard with "*" for the rest of
// the version: "Setup-*.exe" for retention 0 up to "Setup-4.7.0312*.exe"
// for retention 4. What it removes is narrower (MatchesCleanup): a "*"
// read literally would also take "Setup-Pro-2.0.exe". A retention outside
// 0 to 4 (a damaged task) gives "": no clean-up at all.
QString CleanupPattern(const QString &setupFile, const QString &version, int keepVersion);

// The checksum and signature files that go with what `pattern` matches:
// "Setup-4.7*.md5", "Setup-4.7*.sha256", "Setup-4.7*.exe.sig".
std::array<QString, 3> CompanionPatterns(const QString &pattern);

// Whether `name` is what MakeVersionName writes for some version at some
// level: "4", "4.7", "4.7.03", "4.7.0312" or "10.0.123", never "04",
// "4.7.3", "4.7.031" or "4.7.03.12".
bool IsVersionName(QStringView name);

// A versioned setup, and the files that go with it: its checksum files,
// its signature, the release's checksum lists and the signed list's
// signature ("Setup-4.7.sha256sums.sig").
enum class TCleanupKind { Setup, Md5, Sha256, Signature, Md5List, Sha256List, Sha256ListSignature };

// What a clean-up may remove in one folder: the files of one kind that
// belong to the versions of one setup that the retention gives up.
struct TCleanupRule {
    QString SetupName;         // the setup's file name without folder: "Setup.exe"
    QString FixedVersion;      // MakeVersionName at KeepVersion levels: "4.7"
    QList<qint64> FixedFields; // the version's first KeepVersion fields: 4, 7
    int KeepVersion = 0;       // the retention, 0 to 4
    // The task's version level, 1 to 4: it tells how the names of earlier
    // versions are read ("4.7.1205" is 4.7.12.5 at level 4).
    int VersionLevel = 4;
    TCleanupKind Kind = TCleanupKind::Setup;
    // The files this run has produced or reads; never matched, so a target
    // folder that is also the setup's own folder keeps the new release.
    QStringList Excluded;
    // Local names compare with case; FTP listings without.
    Qt::CaseSensitivity Case = Qt::CaseSensitive;
};

// The rules of a clean-up, one for each kind of file: the setup's versions
// first, then their companions in the order of CompanionPatterns, then the
// checksum lists and the list's signature.
// None for a retention outside 0 to 4.
std::vector<TCleanupRule> CleanupRules(const QString &setupFile, const QString &version, int versionLevel,
                                       int keepVersion, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Whether the clean-up removes `fileName` (a name without folder): the
// setup's name with a version name before its extension (or the companion
// of such a name), where the version, read at the task's level, has the
// fixed fields: retention 1 of 4.7 keeps "Setup-40.1.exe", retention 3 of
// 4.7.12.7 at level 4 removes "Setup-4.7.1205.exe" (4.7.12.5) and keeps
// "Setup-4.7.12050.exe" (4.7.120.50). A name that two versions can have,
// one given up and one kept, stays: at level 4 "Setup-4.7.12123.exe" is
// 4.7.12.123 or 4.7.121.23.
bool MatchesCleanup(const TCleanupRule &rule, const QString &fileName);

// The program's own version record, compiled in: name "Relayon" in
// InternalName and the project version in Version.
platform::TFileVersionInfo ProgramVersionInfo();

// "4.7.0.0" gives "4.7.0"; a version without "." stays as it is.
QString WithoutLastVersionField(const QString &version);

// "Version 0.1.0" for the window caption: the word "Version" in the chosen
// language, a blank, and the program version without its last field.
QString ShortVersionText();

} // namespace relayon
