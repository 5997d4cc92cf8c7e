/*
 * Settles the two-letter language code for the program and works out which configuration file may
 * hold it. ChooseLanguage tries the command line, then the file located by LanguageConfigFile,
 * then the locale variables, and stops at the first source that gives a non-empty code.
 * LanguageConfigFile first runs the -ini path through ExpandPathPlaceholders, so that path may
 * contain placeholders. Nothing is cached: each call reads the environment and the file anew.
 */
#include "app/Language.h"

#include "base/FileNames.h"
#include "base/PathUtils.h"
#include "tasks/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QStandardPaths>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString withoutSlash(QString folder)
{
    // The size check keeps the root folder: "/home/a//" becomes "/home/a", but "/" stays "/".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString location(QStandardPaths::StandardLocation which)
{
    return withoutSlash(QStandardPaths::writableLocation(which));
}

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    return name.isEmpty() ? qEnvironmentVariable("LOGNAME") : name;
}

QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString ExpandPathPlaceholders(const QString &value, const TAppPaths &paths)
{
    // Values used for several placeholders are looked up once here. The whole table is built on
    // each call, even when the value holds no placeholder.
    const QString config = location(QStandardPaths::GenericConfigLocation);
    const QString home = withoutSlash(QDir::homePath());
    const QString host = QSysInfo::machineHostName();
    // In this order: %programfiles% is replaced before %programfiles(x86)%
    // could be mistaken for it.
    const std::pair<QString, QString> table[] = {
        {u"%perspath%"_s, withoutSlash(paths.userPath)},
        {u"%apppath%"_s, config},
        {u"%profile%"_s, home},
        {u"%desktop%"_s, location(QStandardPaths::DesktopLocation)},
        {u"%favorites%"_s, QString()},
        {u"%progfiles%"_s, QString()},
        {u"%progpath%"_s, withoutSlash(paths.programDir)},
        {u"%username%"_s, userName()},
        {u"%computername%"_s, host},
        {u"%user%"_s, userName()},
        {u"%computer%"_s, host},
        {u"%appdata%"_s, config},
        {u"%localappdata%"_s, location(QStandardPaths::GenericDataLocation)},
        {u"%allusersprofile%"_s, qEnvironmentVariable("ALLUSERSPROFILE")},
        {u"%public%"_s, qEnvironmentVariable("PUBLIC")},
        {u"%programfiles%"_s, qEnvironmentVariable("ProgramW6432")},
        {u"%commonprogramfiles%"_s, qEnvironmentVariable("CommonProgramW6432")},
        {u"%programfiles(x86)%"_s, qEnvironmentVariable("ProgramFiles(x86)")},
        {u"%commonprogramfiles(x86)%"_s, qEnvironmentVariable("CommonProgramFiles(x86)")},
        {u"%programdata%"_s, qEnvironmentVariable("ALLUSERSPROFILE")},
        {u"%userprofile%"_s, envOr("USERPROFILE", home)},
    };
    // Replacements run in table order on the growing result, so text inserted by one entry is
    // searched again by the entries after it.
    QString result = value;
    for (const auto &[placeholder, replacement] : table)
        result.replace(placeholder, replacement, Qt::CaseInsensitive);
    return result;
}

QString LanguageConfigFile(const TCommandLine &cmd, const TAppPaths &paths, const QString &workingDir)
{
    const QString defaultName = paths.programName + u".cfg"_s;
    QString p = ExpandPathPlaceholders(cmd.iniPath, paths);
    // -portable without -ini means the program's own folder, which then passes through the same
    // steps as a given path.
    if (p.isEmpty() && cmd.portable)
        p = paths.programDir;
    if (p.isEmpty())
        return paths.appPath + defaultName;

    // Without a slash lastIndexOf gives -1, so folderPart is empty and mid(0) is the whole text.
    // With "sets/my.ini" the slash is at 4, folderPart is "sets/" and the name is "my.ini".
    const qsizetype slash = p.lastIndexOf(u'/');
    const QString folderPart = p.left(slash + 1);
    // The name given with -ini counts only together with -portable. Otherwise just its folder is
    // used: "/etc/x/my.ini" leads to "/etc/x/" plus the default name.
    QString fileName = defaultName;
    if (!p.endsWith(u'/') && cmd.portable)
        fileName = NewExt(p.mid(slash + 1), u"cfg"_s);

    // An absolute path keeps its folder. A relative one starts at the program folder when
    // portable, else at workingDir, and a bare name falls back to the settings folder. programDir
    // and appPath are joined without a separator, so they must end with "/".
    QString folder;
    if (p.startsWith(u'/'))
        folder = folderPart;
    else if (cmd.portable)
        folder = paths.programDir + folderPart;
    else if (folderPart.isEmpty())
        folder = paths.appPath;
    else
        folder = AddTrailingDelimiter(QDir(workingDir).absoluteFilePath(folderPart));
    return QDir::cleanPath(folder + fileName);
}

QString LanguageFromEnvironment()
{
    static const std::array<const char16_t *, 27> known = {
        u"bg", u"cs", u"da", u"de", u"el", u"en", u"es", u"fi", u"fr", u"hu", u"it", u"nl", u"no", u"pl",
        u"pt", u"ro", u"ru", u"hr", u"sk", u"sq", u"sv", u"tr", u"uk", u"sl", u"et", u"lv", u"lt"};
    QString locale;
    // The first variable with a non-empty first entry decides, even if its language is unknown:
    // LANGUAGE=ja with LANG=de_DE gives an empty result, not "de".
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name).section(u':', 0, 0);
        if (!locale.isEmpty())
            break;
    }
    // Both written forms of Norwegian map to the one code in the list: "nb_NO.UTF-8" is cut to
    // "nb" and becomes "no".
    QString code = locale.left(2).toLower();
    if (code == u"nb"_s || code == u"nn"_s)
        code = u"no"_s;
    for (const char16_t *k : known)
        if (code == QStringView(k))
            return code;
    return {};
}

QString ChooseLanguage(const TCommandLine &cmd, const TAppPaths &paths, const QString &workingDir)
{
    // This code and the LangID below are not checked against the known list, so callers may
    // receive a code that LanguageFromEnvironment would reject.
    if (!cmd.lang.isEmpty())
        return cmd.lang.left(2).toLower();
    const QString file = LanguageConfigFile(cmd, paths, workingDir);
    if (QFileInfo(file).isFile()) {
        const TIniFile ini = TIniFile::load(file).value_or(TIniFile());
        const QString id = ini.readString(u"Language"_s, u"LangID"_s).left(2).toLower();
        if (!id.isEmpty())
            return id;
    }
    return LanguageFromEnvironment();
}

} // namespace relayon
