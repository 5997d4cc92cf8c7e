#pragma once

#include <QString>

namespace relayon {

enum class THashAlgorithm { Md5 = 0, Sha1 = 1, Sha256 = 2, Crc32 = 3 };

// Lower-case hexadecimal digest of the file (CRC-32 as eight digits);
// empty when the file does not exist or cannot be read.
QString HashFile(THashAlgorithm algorithm, const QString &fileName, qint64 bufferSize);

struct TReleaseDigests {
    QString md5;
    QString sha256;
    bool valid() const { return !md5.isEmpty() && !sha256.isEmpty(); }
};

// Both digests from one read of the file: every block is fed to MD5 and
// SHA-256 side by side, so a large setup is read once, not twice.
TReleaseDigests HashFileMd5Sha256(const QString &fileName, qint64 bufferSize);

} // namespace relayon
