#include "app/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

QString WithTrailingSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

TAppPaths TAppPaths::detect(const QString &programFile)
{
    TAppPaths paths;
    const QFileInfo program(programFile);
    paths.programDir = WithTrailingSlash(program.absolutePath());
    paths.programName = program.completeBaseName().isEmpty() ? u"relayon"_s : program.completeBaseName();

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString settings = config.isEmpty() ? QString() : config + u'/' + paths.programName;
    paths.appPath = !settings.isEmpty() && QDir().mkpath(settings) ? WithTrailingSlash(settings)
                                                                    : paths.programDir;

    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    paths.userPath = WithTrailingSlash(documents);
    paths.iniName = paths.appPath + paths.programName + u".ini"_s;
    return paths;
}

} // namespace relayon
