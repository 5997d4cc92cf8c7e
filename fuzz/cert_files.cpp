// certfiles.cfg names the TLS certificates and may hold the key's
// password; anyone who can write the settings folder writes it. Whatever
// it holds, the names read from it are empty or absolute paths (a relative
// one is taken in the file's folder), and a password is asked for exactly
// when all three files are named without one.

#include "FuzzInput.h"

#include "app/CertFiles.h"
#include "tasks/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + u'/';
    return path;
}

bool write(const QByteArray &bytes)
{
    QFile file(folder() + u"certfiles.cfg"_s);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The name as read: empty stays empty, absolute stays as written.
bool readAs(const QString &read, const QString &written)
{
    if (written.isEmpty() || QDir::isAbsolutePath(written))
        return read == written;
    return QDir::isAbsolutePath(read) && read == QDir::cleanPath(folder() + written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (!write(bytes))
        return 0;
    const TCertFiles certs = TCertFiles::read(folder(), QString());
    const TIniFile ini = TIniFile::fromBytes(bytes);
    const QString s = u"certificate"_s;

    fuzz::require(certs.folder == folder());
    fuzz::require(readAs(certs.rootCertFile, ini.readString(s, u"RootCertFile"_s)));
    fuzz::require(readAs(certs.certFile, ini.readString(s, u"CertFile"_s)));
    fuzz::require(readAs(certs.keyFile, ini.readString(s, u"KeyFile"_s)));
    fuzz::require(certs.sslPassword.isEmpty() == ini.readString(s, u"SSLPassword"_s).isEmpty());
    fuzz::require(certs.needsPassword()
                  == (!certs.rootCertFile.isEmpty() && !certs.certFile.isEmpty() && !certs.keyFile.isEmpty()
                      && certs.sslPassword.isEmpty()));
    return 0;
}
