#pragma once

#include <QString>

namespace relayon {

// The folders and files the program keeps its settings in. Folders carry a
// trailing "/".
struct TAppPaths {
    QString programDir;  // folder of the executable
    QString programName; // executable name without extension ("relayon")
    QString appPath;     // settings folder: $XDG_CONFIG_HOME/relayon/
    QString userPath;    // documents folder, else the home folder
    QString iniName;     // appPath + programName + ".ini"

    // The FTP communication log, in the settings folder.
    QString commLogName() const;

    // Determines the folders and creates the settings folder (mode 0700)
    // when missing; when it cannot be made, the program folder is used.
    static TAppPaths detect(const QString &programFile);
};

} // namespace relayon
