#include "app/AppPaths.h"

#include "base/PathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

// The folder holds the settings file with the cipher key and, when it is
// switched on, the FTP communication log: a new one is its owner's alone.
// Its parents are made as any program makes them; an existing folder keeps
// the mode its owner gave it.
bool makeSettingsFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    return QDir().mkpath(info.absolutePath())
        && QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString TAppPaths::commLogName() const
{
    return appPath + u"FtpLog.txt"_s;
}

TAppPaths TAppPaths::detect(const QString &programFile)
{
    TAppPaths paths;
    const QFileInfo program(programFile);
    paths.programDir = AddTrailingDelimiter(program.absolutePath());
    paths.programName = program.completeBaseName().isEmpty() ? u"relayon"_s : program.completeBaseName();

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString settings = config.isEmpty() ? QString() : config + u'/' + paths.programName;
    paths.appPath = !settings.isEmpty() && makeSettingsFolder(settings) ? AddTrailingDelimiter(settings)
                                                                         : paths.programDir;

    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    paths.userPath = AddTrailingDelimiter(documents);
    paths.iniName = paths.appPath + paths.programName + u".ini"_s;
    return paths;
}

} // namespace relayon
