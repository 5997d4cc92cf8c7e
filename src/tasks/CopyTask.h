// tasks/: the copy task as the program keeps it, the INI files it is stored
// in, FTP server settings and the version-name rule. May use platform/,
// base/ and crypt/.

#pragma once

#include "tasks/FtpSettings.h"
#include "tasks/VarField.h"

#include <QString>

#include <array>
#include <vector>

namespace relayon {

struct FileEntry {
    QString Name;        // full path
    bool Prefix = false; // the copy's name gets the project prefix
};

struct TargetDirEntry {
    QString Name;           // local folder, as chosen
    bool Levelinfo = false; // version information files go here too
};

struct FtpTargetEntry {
    TVarField Target;
    bool Levelinfo = false;
};

struct HtmlPageEntry {
    QString Template; // full path of the .htt template
    TVarField Target; // where the generated page is uploaded
};

// The three fields whose typing the window reports instead of setting
// `Modified` at every key stroke.
enum class TypedField { VersionFile, SetupFile, Prefix };

// The open copy task: one product and how its release is published.
class CopyTask {
public:
    QString TaskName; // full path of the task file; empty until saved
    QString TaskPath; // folder of the task file, with a trailing "/"
    QString VersionFile;
    QString SetupFile;
    QString Prefix;
    QString VersionInfoFile; // full path without extension
    QString ReportFile;      // full path of the run report (JSON) every run writes; empty: none
    // 1 to 4; 0 when the stored value was below the range (no choice).
    qint32 VersionLevel = 4;
    // 0 to 4; -1 when the stored value was below the range (no choice).
    qint32 KeepVersion = 1;
    bool CreateMd5 = false;
    bool CreatePgp = false;
    QString PgpID;
    // One "sha256sum -c" list per release (and an "md5sum -c" one with
    // CreateMd5) naming every file each target receives.
    bool CreateChecksumList = false;

    std::vector<TFtpSettings> FtpServers;
    std::vector<FileEntry> AdditionalFiles;
    std::vector<TargetDirEntry> TargetDirs;
    std::vector<FtpTargetEntry> FtpTargets;
    std::vector<HtmlPageEntry> HtmlPages;

    bool Modified = false;
    QString Version; // read from VersionFile; not stored
    QString LogName; // not stored

    // "New": resets what a new task starts with; the task folder, version
    // information file, checksum and signature options and key ID, version
    // and log name are kept from the task open before.
    void newTask();

    bool isModified() const;
    void setTypedEdit(TypedField field, bool edited);
    void clearTypedEdits();

    // The first server with this ID, or null when the reference dangles.
    TFtpSettings *resolveServer(qint32 id);
    const TFtpSettings *resolveServer(qint32 id) const;

    // One more than the largest ID among the servers and the FTP targets'
    // references, so a new server never takes over a dangling target.
    qint32 newServerId() const;

    // Adds a server with the default parameters and a fresh ID.
    TFtpSettings &addServer();

private:
    std::array<bool, 3> m_typedEdits{};
};

} // namespace relayon
