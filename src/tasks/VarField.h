#pragma once

#include <QString>

namespace relayon {

// Where an FTP target or a generated HTML page goes: a server of the task,
// by its ID, and a sub-folder on it.
struct TVarField {
    qint32 serverId = 0;
    QString subFolder; // empty for the server's own folder

    friend bool operator==(const TVarField &, const TVarField &) = default;
};

} // namespace relayon
