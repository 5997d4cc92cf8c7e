#pragma once

#include <QString>

namespace relayon::sftp {

// The key file's path with "~/" expanded.
QString KeyFilePath(const QString &keyFile);
// True when the private key file is enciphered (an OpenSSH key with a
// cipher, or a PEM key marked ENCRYPTED); false for a file that cannot be
// read, which the log-in then reports.
bool KeyNeedsPassphrase(const QString &keyFile);

} // namespace relayon::sftp
