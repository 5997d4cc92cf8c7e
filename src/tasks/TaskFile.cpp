#include "tasks/TaskFile.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "crypt/PasswordCipher.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "tasks/TaskPaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

const QString kGlobal = u"Global"_s;
const QString kFtp = u"Ftp"_s;
const QString kFiles = u"Files"_s;
const QString kDirectory = u"Directory"_s;
const QString kFtpTarget = u"FtpTarget"_s;
const QString kWwwTarget = u"WWWTarget"_s;
constexpr int kPasswordCapacity = 64;

// Values above the range count as the highest choice; values below it leave
// no choice, kept as `none` so that saving writes them back the same way.
qint32 clampChoice(qint32 value, qint32 low, qint32 high, qint32 none)
{
    if (value > high)
        return high;
    return value < low ? none : value;
}

qint32 listCount(const TIniFile &ini, const QString &key)
{
    return std::max(0, ini.readInteger(kGlobal, key, 0));
}

// The indexes below the count of `key` whose sections are there, in order.
// An entry lives in its own section, so the others would only give
// defaults that are dropped; going by the sections keeps a count of two
// thousand million (a damaged or hostile file) from taking hours.
std::vector<qint32> listIndexes(const TIniFile &ini, const QString &key, const QString &prefix)
{
    const qint32 count = listCount(ini, key);
    std::vector<qint32> indexes;
    for (const QString &name : ini.sectionNames()) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint32 index = name.mid(prefix.size()).toInt(&ok);
        if (ok && index >= 0 && index < count && ListSectionName(prefix, index).compare(name, Qt::CaseInsensitive) == 0)
            indexes.push_back(index);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

void readGlobal(CopyTask &task, const TIniFile &ini, const QString &taskDir)
{
    task.VersionFile = ResolveTaskRelative(taskDir, ini.readString(kGlobal, u"VersionFile"_s));
    task.SetupFile = ResolveTaskRelative(taskDir, ini.readString(kGlobal, u"SetupFile"_s));
    task.Prefix = ini.readString(kGlobal, u"Prefix"_s);
    // The extension goes after the path is resolved: in "..\\web\\myapp"
    // the first dot is no extension.
    task.VersionInfoFile =
        RemoveExt(ResolveTaskRelative(taskDir, ini.readString(kGlobal, u"VersionInfoFile"_s)));
    task.ReportFile = ResolveTaskRelative(taskDir, ini.readString(kGlobal, u"ReportFile"_s));
    // A name needs at least the major version: "Setup-.exe" names none.
    task.VersionLevel = std::clamp(ini.readInteger(kGlobal, u"VersionLevel"_s, 4), 1, 4);
    task.KeepVersion = clampChoice(ini.readInteger(kGlobal, u"KeepVersion"_s, 1), 0, 4, -1);
    task.CreateMd5 = ini.readBool(kGlobal, u"CreateMd5"_s, false);
    task.CreatePgp = ini.readBool(kGlobal, u"CreatePgp"_s, false);
    task.PgpID = ini.readString(kGlobal, u"PgpID"_s);
    task.CreateChecksumList = ini.readBool(kGlobal, u"CreateChecksumList"_s, false);
}

// The keys of SFTP servers; a server without `Protocol` is an FTP server.
void readSshKeys(TFtpSettings &server, const TIniFile &ini, const QString &s)
{
    TFtpParams &p = server.FtpPar;
    p.Protocol = ProtocolFromName(ini.readString(s, u"Protocol"_s));
    if (!server.isSftp())
        return;
    p.SshAuth = SshAuthFromName(ini.readString(s, u"SshAuth"_s));
    p.KeyFile = PathFromTaskFile(ini.readString(s, u"KeyFile"_s));
    server.Stored.KeyPassphrase = ini.readString(s, u"KeyPassphrase"_s);
    p.KeyPassphrase = crypt::DecipherPassword(server.Stored.KeyPassphrase);
    p.HostKey = ini.readString(s, u"HostKey"_s);
}

void readServers(CopyTask &task, const TIniFile &ini)
{
    task.FtpServers.clear();
    for (const qint32 i : listIndexes(ini, u"FtpCount"_s, kFtp)) {
        const QString s = ListSectionName(kFtp, i);
        TFtpSettings server;
        server.ID = ini.readInteger(s, u"ID"_s, i);
        TFtpParams &p = server.FtpPar;
        p.Host = ini.readString(s, u"Host"_s);
        readSshKeys(server, ini, s);
        p.Port = ini.readInteger(s, u"Port"_s, server.isSftp() ? kSftpPort : kFtpPort);
        p.Username = ini.readString(s, u"Username"_s);
        server.Stored.Password = ini.readString(s, u"Password"_s);
        p.Password = crypt::DecipherPassword(server.Stored.Password);
        p.Keyring = ini.readBool(s, u"Keyring"_s, false);
        p.Directory = RemotePathFromTaskFile(ini.readString(s, u"Directory"_s));
        p.SecureMode = ini.readInteger(s, u"UseFTPS"_s, 0);
        // Without the key: passive, which passes firewalls and lets no
        // other host take the data connection.
        p.Passive = ini.readBool(s, u"Passive"_s, true);
        p.UseHost = ini.readBool(s, u"UseHost"_s, false);
        p.ForceUtf8 = ini.readBool(s, u"ForceUtf8"_s, false);
        // Task files from before these keys get the careful way.
        p.UploadTempName = ini.readBool(s, u"UploadTempName"_s, true);
        p.VerifyUploads = ini.readBool(s, u"VerifyUploads"_s, true);
        p.CaseMode = TTextChange(ini.readInteger(s, u"ChangeNames"_s, 0));
        p.Proxy.Server = ini.readString(s, u"ProxyServer"_s);
        p.Proxy.Port = ini.readInteger(s, u"ProxyPort"_s, 2121);
        p.Proxy.Username = ini.readString(s, u"ProxyUsername"_s);
        server.Stored.ProxyPassword = ini.readString(s, u"ProxyPassword"_s);
        p.Proxy.Password = crypt::DecipherPassword(server.Stored.ProxyPassword);
        p.Proxy.Mode = TIdFtpProxyType(ini.readInteger(s, u"ProxyType"_s, 0));
        if (server.isComplete())
            task.FtpServers.push_back(std::move(server));
    }
}

void readFiles(CopyTask &task, const TIniFile &ini, const QString &taskDir)
{
    task.AdditionalFiles.clear();
    for (const qint32 i : listIndexes(ini, u"FileCount"_s, kFiles)) {
        const QString s = ListSectionName(kFiles, i);
        FileEntry entry{ResolveTaskRelative(taskDir, ini.readString(s, u"Name"_s)),
                        ini.readBool(s, u"Prefix"_s, false)};
        if (!entry.Name.isEmpty())
            task.AdditionalFiles.push_back(std::move(entry));
    }
}

void readDirectories(CopyTask &task, const TIniFile &ini)
{
    task.TargetDirs.clear();
    for (const qint32 i : listIndexes(ini, u"DirCount"_s, kDirectory)) {
        const QString s = ListSectionName(kDirectory, i);
        TargetDirEntry entry{PathFromTaskFile(ini.readString(s, u"Name"_s)), ini.readBool(s, u"Levelinfo"_s, false)};
        if (!entry.Name.isEmpty())
            task.TargetDirs.push_back(std::move(entry));
    }
}

void readFtpTargets(CopyTask &task, const TIniFile &ini)
{
    task.FtpTargets.clear();
    for (const qint32 i : listIndexes(ini, u"FtpTargetCount"_s, kFtpTarget)) {
        const QString s = ListSectionName(kFtpTarget, i);
        FtpTargetEntry entry{{ini.readInteger(s, u"FtpConnection"_s, -1),
                              RemotePathFromTaskFile(ini.readString(s, u"Name"_s))},
                             ini.readBool(s, u"Levelinfo"_s, false)};
        if (entry.Target.serverId >= 0)
            task.FtpTargets.push_back(std::move(entry));
    }
}

void readHtmlPages(CopyTask &task, const TIniFile &ini, const QString &taskDir)
{
    task.HtmlPages.clear();
    for (const qint32 i : listIndexes(ini, u"WWWTargetCount"_s, kWwwTarget)) {
        const QString s = ListSectionName(kWwwTarget, i);
        HtmlPageEntry entry{ResolveTaskRelative(taskDir, ini.readString(s, u"Template"_s)),
                            {ini.readInteger(s, u"FtpConnection"_s, -1),
                             RemotePathFromTaskFile(ini.readString(s, u"Name"_s))}};
        if (entry.Target.serverId >= 0)
            task.HtmlPages.push_back(std::move(entry));
    }
}

// The stored text is kept while it still stands for the same password.
std::optional<QString> storedPassword(const QString &previous, const QByteArray &password,
                                      int capacity = kPasswordCapacity)
{
    if (password.isEmpty())
        return QString();
    if (!previous.isEmpty() && crypt::DecipherPassword(previous) == password)
        return previous;
    return crypt::TryEncipherPassword(password, capacity);
}

// Passwords have their fixed block, whose tail is cut off; a passphrase
// must stay whole to open its key, so its block grows in steps of the
// password block, which tell little of its length.
int passphraseCapacity(const QByteArray &passphrase)
{
    const qsizetype steps = std::max<qsizetype>(1, (passphrase.size() + kPasswordCapacity - 1) / kPasswordCapacity);
    return int(std::min<qsizetype>(steps * kPasswordCapacity, crypt::kMaxPasswordCapacity));
}

// Only SFTP servers get these keys, so a task without one is saved as it
// was before they existed.
bool writeSshKeys(TIniFile &ini, const QString &s, const TFtpSettings &server)
{
    if (!server.isSftp())
        return true;
    const std::optional<QString> passphrase =
        storedPassword(server.Stored.KeyPassphrase, server.FtpPar.KeyPassphrase,
                       passphraseCapacity(server.FtpPar.KeyPassphrase));
    if (!passphrase)
        return false;
    const TFtpParams &p = server.FtpPar;
    ini.writeString(s, u"Protocol"_s, ProtocolName(p.Protocol));
    ini.writeString(s, u"SshAuth"_s, SshAuthName(p.SshAuth));
    ini.writeString(s, u"KeyFile"_s, p.KeyFile);
    ini.writeString(s, u"KeyPassphrase"_s, *passphrase);
    ini.writeString(s, u"HostKey"_s, p.HostKey);
    return true;
}

bool writeServer(TIniFile &ini, const QString &s, const TFtpSettings &server)
{
    ini.writeInteger(s, u"ID"_s, server.ID);
    if (!server.isComplete())
        return true;
    // A password in the system keyring stays out of the file.
    const std::optional<QString> password =
        server.FtpPar.Keyring ? QString() : storedPassword(server.Stored.Password, server.FtpPar.Password);
    const std::optional<QString> proxyPassword =
        storedPassword(server.Stored.ProxyPassword, server.FtpPar.Proxy.Password);
    if (!password || !proxyPassword)
        return false;
    const TFtpParams &p = server.FtpPar;
    ini.writeString(s, u"Host"_s, p.Host);
    ini.writeInteger(s, u"Port"_s, p.Port);
    ini.writeString(s, u"Username"_s, p.Username);
    ini.writeString(s, u"Password"_s, *password);
    if (p.Keyring)
        ini.writeBool(s, u"Keyring"_s, true);
    ini.writeString(s, u"Directory"_s, p.Directory);
    ini.writeInteger(s, u"UseFTPS"_s, p.SecureMode);
    ini.writeBool(s, u"Passive"_s, p.Passive);
    ini.writeBool(s, u"UseHost"_s, p.UseHost);
    ini.writeBool(s, u"ForceUtf8"_s, p.ForceUtf8);
    ini.writeBool(s, u"UploadTempName"_s, p.UploadTempName);
    ini.writeBool(s, u"VerifyUploads"_s, p.VerifyUploads);
    ini.writeInteger(s, u"ChangeNames"_s, qint32(p.CaseMode));
    ini.writeString(s, u"ProxyServer"_s, p.Proxy.Server);
    ini.writeInteger(s, u"ProxyPort"_s, p.Proxy.Port);
    ini.writeString(s, u"ProxyUsername"_s, p.Proxy.Username);
    ini.writeString(s, u"ProxyPassword"_s, *proxyPassword);
    ini.writeInteger(s, u"ProxyType"_s, qint32(p.Proxy.Mode));
    return writeSshKeys(ini, s, server);
}

// After a save the written texts are the ones on disk.
void rememberStoredPasswords(CopyTask &task, const TIniFile &ini)
{
    for (size_t i = 0; i < task.FtpServers.size(); ++i) {
        const QString s = ListSectionName(kFtp, qsizetype(i));
        task.FtpServers[i].Stored = {ini.readString(s, u"Password"_s), ini.readString(s, u"ProxyPassword"_s),
                                     ini.readString(s, u"KeyPassphrase"_s)};
    }
}

} // namespace

QString ListSectionName(const QString &prefix, qsizetype index)
{
    return prefix + u"%1"_s.arg(index, 3, 10, QLatin1Char('0'));
}

void ResolveTaskName(CopyTask &task, const QString &name)
{
    if (name.startsWith(u'/')) {
        task.TaskName = QDir::cleanPath(name);
        task.TaskPath = FolderWithDelimiter(task.TaskName);
        QDir::setCurrent(task.TaskPath);
        return;
    }
    task.TaskPath = QDir::currentPath();
    if (!task.TaskPath.endsWith(u'/'))
        task.TaskPath += u'/';
    task.TaskName = name.isEmpty() ? QString() : QDir::cleanPath(task.TaskPath + name);
}

void LoadTaskFromIni(CopyTask &task, const TIniFile &ini, const QString &taskDir)
{
    readGlobal(task, ini, taskDir);
    readServers(task, ini);
    readFiles(task, ini, taskDir);
    readDirectories(task, ini);
    readFtpTargets(task, ini);
    readHtmlPages(task, ini, taskDir);
}

TaskLoadResult LoadTask(CopyTask &task, const VersionReader &readVersion)
{
    TaskLoadResult result;
    const QFileInfo info(task.TaskName);
    if (task.TaskName.isEmpty() || !info.isFile())
        return result;
    QString error;
    const std::optional<TIniFile> ini = TIniFile::load(task.TaskName, &error);
    if (!ini) {
        result.errors << SafeFormat(tx("Cannot open file \"%s\". %s"), {task.TaskName, error});
        return result;
    }
    task.LogName = NewExt(task.TaskName, u"log"_s);
    LoadTaskFromIni(task, *ini, info.absolutePath());
    // A task without an exe yet has no version to miss; a run names the
    // empty field.
    if (readVersion) {
        task.Version.clear();
        if (!task.VersionFile.isEmpty() && (!readVersion(task.VersionFile, task.Version) || task.Version.isEmpty())) {
            task.Version.clear();
            result.errors << tx("No version info found for:") + u"\r\n\""_s + task.VersionFile + u'"';
        }
    }
    task.Modified = false;
    task.clearTypedEdits();
    result.loaded = true;
    return result;
}

std::optional<TIniFile> SaveTaskToIni(const CopyTask &task)
{
    TIniFile ini;
    ini.addSection(u"Unicode"_s);
    const QString &dir = task.TaskPath;
    ini.writeString(kGlobal, u"VersionFile"_s, MakeTaskRelative(dir, task.VersionFile));
    ini.writeString(kGlobal, u"SetupFile"_s, MakeTaskRelative(dir, task.SetupFile));
    ini.writeString(kGlobal, u"Prefix"_s, task.Prefix);
    ini.writeString(kGlobal, u"VersionInfoFile"_s, MakeTaskRelative(dir, task.VersionInfoFile));
    // Written only when set, so a task without a report keeps its bytes.
    if (!task.ReportFile.isEmpty())
        ini.writeString(kGlobal, u"ReportFile"_s, MakeTaskRelative(dir, task.ReportFile));
    ini.writeInteger(kGlobal, u"VersionLevel"_s, task.VersionLevel);
    ini.writeInteger(kGlobal, u"KeepVersion"_s, task.KeepVersion);
    ini.writeBool(kGlobal, u"CreateMd5"_s, task.CreateMd5);
    ini.writeBool(kGlobal, u"CreatePgp"_s, task.CreatePgp);
    ini.writeString(kGlobal, u"PgpID"_s, task.PgpID);
    // Written only when on, so a task from before the option saves as it
    // did then.
    if (task.CreateChecksumList)
        ini.writeBool(kGlobal, u"CreateChecksumList"_s, true);

    ini.writeInteger(kGlobal, u"FtpCount"_s, qint32(task.FtpServers.size()));
    for (size_t i = 0; i < task.FtpServers.size(); ++i)
        if (!writeServer(ini, ListSectionName(kFtp, qsizetype(i)), task.FtpServers[i]))
            return std::nullopt;

    ini.writeInteger(kGlobal, u"FileCount"_s, qint32(task.AdditionalFiles.size()));
    for (size_t i = 0; i < task.AdditionalFiles.size(); ++i) {
        const QString s = ListSectionName(kFiles, qsizetype(i));
        ini.writeString(s, u"Name"_s, MakeTaskRelative(dir, task.AdditionalFiles[i].Name));
        ini.writeBool(s, u"Prefix"_s, task.AdditionalFiles[i].Prefix);
    }

    ini.writeInteger(kGlobal, u"DirCount"_s, qint32(task.TargetDirs.size()));
    for (size_t i = 0; i < task.TargetDirs.size(); ++i) {
        const QString s = ListSectionName(kDirectory, qsizetype(i));
        ini.writeString(s, u"Name"_s, task.TargetDirs[i].Name);
        ini.writeBool(s, u"Levelinfo"_s, task.TargetDirs[i].Levelinfo);
    }

    ini.writeInteger(kGlobal, u"FtpTargetCount"_s, qint32(task.FtpTargets.size()));
    for (size_t i = 0; i < task.FtpTargets.size(); ++i) {
        const QString s = ListSectionName(kFtpTarget, qsizetype(i));
        ini.writeInteger(s, u"FtpConnection"_s, task.FtpTargets[i].Target.serverId);
        ini.writeString(s, u"Name"_s, task.FtpTargets[i].Target.subFolder);
        ini.writeBool(s, u"Levelinfo"_s, task.FtpTargets[i].Levelinfo);
    }

    ini.writeInteger(kGlobal, u"WWWTargetCount"_s, qint32(task.HtmlPages.size()));
    for (size_t i = 0; i < task.HtmlPages.size(); ++i) {
        const QString s = ListSectionName(kWwwTarget, qsizetype(i));
        ini.writeString(s, u"Template"_s, MakeTaskRelative(dir, task.HtmlPages[i].Template));
        ini.writeInteger(s, u"FtpConnection"_s, task.HtmlPages[i].Target.serverId);
        ini.writeString(s, u"Name"_s, task.HtmlPages[i].Target.subFolder);
    }
    return ini;
}

bool SaveTaskAs(CopyTask &task, const QString &fileName, QString *error)
{
    task.TaskName = fileName;
    task.TaskPath = FolderWithDelimiter(fileName);
    const std::optional<TIniFile> ini = SaveTaskToIni(task);
    QString reason = tx("A password could not be enciphered.");
    if (!ini || !ini->save(fileName, &reason)) {
        if (error)
            *error = SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, reason});
        return false;
    }
    rememberStoredPasswords(task, *ini);
    task.Modified = false;
    task.clearTypedEdits();
    return true;
}

bool SaveTask(CopyTask &task, QString *error)
{
    if (task.TaskName.isEmpty()) {
        if (error)
            *error = tx("The task has no file name yet. Use \"Save as\" to choose one.");
        return false;
    }
    return SaveTaskAs(task, task.TaskName, error);
}

} // namespace relayon
