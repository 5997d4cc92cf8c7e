#pragma once

#include <QByteArray>
#include <QString>

namespace relayon {

// Certificates for TLS connections, from certfiles.cfg (section
// [certificate]); the program only reads that file.
struct TCertFiles {
    QString rootCertFile;
    QString certFile;
    QString keyFile;
    QByteArray sslPassword; // password of the private key
    QString folder;         // where certfiles.cfg was found, with "/"

    // Looks in the settings folder, then beside the program. Relative file
    // names are taken in the folder the file was found in. Without the file
    // all four are empty.
    static TCertFiles read(const QString &appPath, const QString &programDir);

    // All three files are named but the key's password is not: ask for it.
    bool needsPassword() const;
};

} // namespace relayon
