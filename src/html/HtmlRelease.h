#pragma once

#include <QString>

namespace relayon {

// What a page tells about the release just published.
struct THtmlRelease {
    QString prefix;      // the task's project prefix
    QString versionText; // MakeVersionText(version, VersionLevel)
    QString setupFile;   // the release file (name and size go to the page)
    QString md5;
    QString sha256;
    QString contentFile = {}; // where the size is read when the release file is only named (a simulation)
    QString sha256List = {};  // the checksum lists, when the run wrote them
    QString md5List = {};
};

} // namespace relayon
