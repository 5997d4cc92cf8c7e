#pragma once

#include <QString>

namespace relayon {

// An integer with a string: the server ID and remote subfolder of an FTP
// target or HTML page, and a template variable of the page generator.
struct TVarField {
    qint32 FID = 0;
    QString FString;

    friend bool operator==(const TVarField &, const TVarField &) = default;
};

} // namespace relayon
