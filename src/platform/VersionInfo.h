// platform/: the thin layers that stand in for Windows services: version
// resources of PE files, the system's code set, message catalogues, mount
// points. Built on Qt and the system alone; includes no other folder.

#pragma once

#include <QString>

namespace relayon::platform {

// The strings of a file's version resource, from the string table that the
// first "\VarFileInfo\Translation" entry names. A missing key leaves its
// field empty.
struct TFileVersionInfo {
    QString Company;      // "CompanyName"
    QString Description;  // "FileDescription"
    QString Version;      // "FileVersion"
    QString InternalName; // "InternalName"
    QString Copyright;    // "LegalCopyright"
    QString Comments;     // "Comments"
};

// Clears `info`, then fills it. False when the file has no version resource
// or it cannot be read (missing, not a PE file, damaged); true otherwise,
// even when some or all keys are missing or there is no translation entry.
bool ReadVersionInfo(const QString &fileName, TFileVersionInfo &info);

// The same lookup for "FileVersion" alone; `version` is emptied first.
bool ReadFileVersion(const QString &fileName, QString &version);

} // namespace relayon::platform
