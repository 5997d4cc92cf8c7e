/*
 * Finds the certificate settings for TLS connections. The first folder that holds certfiles.cfg
 * decides every field, and nothing is merged from the other; needsPassword then judges the filled
 * fields alone.
 */
#include "app/CertFiles.h"

#include "platform/CodePage.h"
#include "tasks/IniFile.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString resolved(const QString &folder, const QString &name)
{
    // An empty name must stay empty: joined with the folder it would become the folder's own path,
    // and needsPassword would count the file as named.
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return QDir::cleanPath(folder + name);
}

} // namespace

TCertFiles TCertFiles::read(const QString &appPath, const QString &programDir)
{
    TCertFiles certs;
    for (const QString &folder : {appPath, programDir}) {
        const QString file = folder + u"certfiles.cfg"_s;
        if (folder.isEmpty() || !QFileInfo(file).isFile())
            continue;
        // A file that is there but cannot be loaded still ends the search, with empty names.
        const TIniFile ini = TIniFile::load(file).value_or(TIniFile());
        const QString s = u"certificate"_s;
        certs.folder = folder;
        certs.rootCertFile = resolved(folder, ini.readString(s, u"RootCertFile"_s));
        certs.certFile = resolved(folder, ini.readString(s, u"CertFile"_s));
        certs.keyFile = resolved(folder, ini.readString(s, u"KeyFile"_s));
        certs.sslPassword = platform::encodeSystem(ini.readString(s, u"SSLPassword"_s));
        break;
    }
    return certs;
}

bool TCertFiles::needsPassword() const
{
    return !rootCertFile.isEmpty() && !certFile.isEmpty() && !keyFile.isEmpty() && sslPassword.isEmpty();
}

} // namespace relayon
