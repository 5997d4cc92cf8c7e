#include "tasks/TaskFile.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "crypt/PasswordCipher.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "tasks/ServerSchema.h"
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
// Both the block size for passwords and the step by which passphrase blocks grow.
constexpr int kPasswordCapacity = 64;

// Values above the range count as the highest choice; values below it leave
// no choice, kept as `none` so that saving writes them back the same way.
qint32 clampChoice(qint32 value, qint32 low, qint32 high, qint32 none)
{
    // With the range 0 to 4 and `none` as -1, 9 becomes 4 and -7 becomes -1. Reading -1 again
    // gives -1, so the value is stable over repeated saves.
    if (value > high)
        return high;
    return value < low ? none : value;
}

// A missing, unreadable or negative count means an empty list.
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
        // A prefix can match sections of another list: "Ftp" also fits "FtpTarget000". There the
        // rest, "Target000", is no number, so the section is passed over below.
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint32 index = name.mid(prefix.size()).toInt(&ok);
        // Building the name again from the number admits only the spelling that the readers look
        // up: "Ftp001" passes, "Ftp1" and "Ftp0001" do not. Without this, an odd spelling would
        // yield an index whose section may not exist.
        if (ok && index >= 0 && index < count && ListSectionName(prefix, index).compare(name, Qt::CaseInsensitive) == 0)
            indexes.push_back(index);
    }
    // Sections may stand in any order in the file; the list follows their numbers.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// Each field set here gets a default when its key is missing, so these settings do not carry over
// from a task loaded earlier into the same object.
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

QString valueName(TServerField field, qint32 ordinal)
{
    return field == TServerField::Protocol ? ProtocolName(TServerProtocol(ordinal)) : SshAuthName(TSshAuth(ordinal));
}

qint32 valueFromName(TServerField field, const QString &name)
{
    return field == TServerField::Protocol ? qint32(ProtocolFromName(name)) : qint32(SshAuthFromName(name));
}

// A key of the table; the server's protocol is read before the others, as
// it decides their defaults and which of them a server has.
void readServerKey(TFtpSettings &server, const TIniFile &ini, const QString &s, const TServerKey &key, qint32 index)
{
    const QString name = key.check.name.toString();
    const qint32 fallback = ServerKeyDefault(key, index, server.FtpPar.Protocol);
    switch (key.storedAs) {
    case TStoredAs::Text:
        ServerText(server, key.field) = ini.readString(s, name);
        return;
    case TStoredAs::LocalPath:
        ServerText(server, key.field) = PathFromTaskFile(ini.readString(s, name));
        return;
    case TStoredAs::RemotePath:
        ServerText(server, key.field) = RemotePathFromTaskFile(ini.readString(s, name));
        return;
    case TStoredAs::Secret:
        StoredSecret(server, key.field) = ini.readString(s, name);
        ServerSecret(server, key.field) = crypt::DecipherPassword(StoredSecret(server, key.field));
        return;
    case TStoredAs::Number:
        SetServerNumber(server, key.field, ini.readInteger(s, name, fallback));
        return;
    case TStoredAs::Flag:
        SetServerNumber(server, key.field, ini.readBool(s, name, fallback != 0));
        return;
    case TStoredAs::Name:
        SetServerNumber(server, key.field, valueFromName(key.field, ini.readString(s, name)));
        return;
    }
}

void readServers(CopyTask &task, const TIniFile &ini)
{
    task.FtpServers.clear();
    const TServerKey &protocol = ServerKeyOf(TServerField::Protocol);
    for (const qint32 i : listIndexes(ini, u"FtpCount"_s, kFtp)) {
        const QString s = ListSectionName(kFtp, i);
        TFtpSettings server;
        readServerKey(server, ini, s, protocol, i);
        for (const TServerKey &key : ServerKeys())
            if (&key != &protocol && StoredFor(key, server.FtpPar.Protocol))
                readServerKey(server, ini, s, key, i);
        if (server.isComplete())
            task.FtpServers.push_back(std::move(server));
    }
}

// Additional files are resolved against the task's folder, so a task can move together with them.
// Entries whose name is empty are dropped.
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

// Target folders are not tied to the task's folder: they are read without `taskDir`, and
// `SaveTaskToIni` writes them without making them relative.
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
        // A missing reference reads as -1 and drops the entry below. An ID that no server has is
        // kept, and an empty folder name is accepted too.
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
    // An empty password is stored as an empty text. That is a success and differs from the empty
    // optional, which tells the callers that enciphering failed.
    if (password.isEmpty())
        return QString();
    // Enciphering the same password again would give a different text, so the old one is reused
    // after a trial decipherment.
    if (!previous.isEmpty() && crypt::DecipherPassword(previous) == password)
        return previous;
    return crypt::TryEncipherPassword(password, capacity);
}

// Passwords have their fixed block, whose tail is cut off; a passphrase
// must stay whole to open its key, so its block grows in steps of the
// password block, which tell little of its length.
int passphraseCapacity(const QByteArray &passphrase)
{
    // Rounds up to whole blocks, with at least one: lengths 0 to 64 give 64, and 65 gives 128. The
    // line below limits the result to the largest block the cipher takes.
    const qsizetype steps = std::max<qsizetype>(1, (passphrase.size() + kPasswordCapacity - 1) / kPasswordCapacity);
    return int(std::min<qsizetype>(steps * kPasswordCapacity, crypt::kMaxPasswordCapacity));
}

// A password in the system keyring stays out of the file.
std::optional<QString> secretText(const TFtpSettings &server, TServerField field)
{
    const QByteArray &plain = ServerSecret(server, field);
    if (field == TServerField::Password && server.FtpPar.Keyring)
        return QString();
    const int capacity = field == TServerField::KeyPassphrase ? passphraseCapacity(plain) : kPasswordCapacity;
    return storedPassword(StoredSecret(server, field), plain, capacity);
}

// False when a secret could not be enciphered.
bool writeServerKey(TIniFile &ini, const QString &s, const TFtpSettings &server, const TServerKey &key,
                    qint32 index)
{
    const TFtpParams &p = server.FtpPar;
    if (!StoredFor(key, p.Protocol))
        return true;
    const QString name = key.check.name.toString();
    if (key.write == TKeyWrite::WhenSet && ServerNumber(server, key.field) == ServerKeyDefault(key, index, p.Protocol))
        return true;
    switch (key.storedAs) {
    case TStoredAs::Text:
    case TStoredAs::LocalPath:
    case TStoredAs::RemotePath:
        ini.writeString(s, name, ServerText(server, key.field));
        return true;
    case TStoredAs::Secret: {
        const std::optional<QString> text = secretText(server, key.field);
        if (text)
            ini.writeString(s, name, *text);
        return text.has_value();
    }
    case TStoredAs::Number:
        ini.writeInteger(s, name, ServerNumber(server, key.field));
        return true;
    case TStoredAs::Flag:
        ini.writeBool(s, name, ServerNumber(server, key.field) != 0);
        return true;
    case TStoredAs::Name:
        ini.writeString(s, name, valueName(key.field, ServerNumber(server, key.field)));
        return true;
    }
    return true;
}

// An incomplete server keeps only its ID, which targets may still name.
bool writeServer(TIniFile &ini, const QString &s, const TFtpSettings &server, qint32 index)
{
    for (const TServerKey &key : ServerKeys()) {
        if (key.field != TServerField::ID && !server.isComplete())
            break;
        if (!writeServerKey(ini, s, server, key, index))
            return false;
    }
    return true;
}

// After a save the written texts are the ones on disk.
void rememberStoredPasswords(CopyTask &task, const TIniFile &ini)
{
    for (size_t i = 0; i < task.FtpServers.size(); ++i) {
        const QString s = ListSectionName(kFtp, qsizetype(i));
        for (const TServerKey &key : ServerKeys())
            if (key.storedAs == TStoredAs::Secret)
                StoredSecret(task.FtpServers[i], key.field) = ini.readString(s, key.check.name.toString());
    }
}

} // namespace

QString ListSectionName(const QString &prefix, qsizetype index)
{
    // Pads to at least three digits: 7 gives "Ftp007" and 1000 gives "Ftp1000". `arg` works on the
    // number alone, so the prefix is not searched for place markers.
    return prefix + u"%1"_s.arg(index, 3, 10, QLatin1Char('0'));
}

void ResolveTaskName(CopyTask &task, const QString &name)
{
    if (name.startsWith(u'/')) {
        task.TaskName = QDir::cleanPath(name);
        task.TaskPath = FolderWithDelimiter(task.TaskName);
        // An absolute name also moves the current folder of the whole process, so relative paths
        // used afterwards start from the task's folder.
        QDir::setCurrent(task.TaskPath);
        return;
    }
    task.TaskPath = QDir::currentPath();
    // `currentPath` has no slash at its end except for the root folder, which must not get a
    // second one.
    if (!task.TaskPath.endsWith(u'/'))
        task.TaskPath += u'/';
    // An empty name stays empty, which marks a task not yet saved, rather than turning into the
    // path of the folder.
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
        if (!writeServer(ini, ListSectionName(kFtp, qsizetype(i)), task.FtpServers[i], qint32(i)))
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
    // The folder must be set before the image is built; otherwise paths would be made relative to
    // the former folder when saving elsewhere.
    task.TaskPath = FolderWithDelimiter(fileName);
    const std::optional<TIniFile> ini = SaveTaskToIni(task);
    // Preset for the case that no image could be built, where `save` is not called. If `save`
    // fails, it replaces this text with the system's reason.
    QString reason = tx("A password could not be enciphered.");
    if (!ini || !ini->save(fileName, &reason)) {
        if (error)
            *error = SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, reason});
        return false;
    }
    // Takes the texts from the image just written, so the next save of unchanged passwords repeats
    // them.
    rememberStoredPasswords(task, *ini);
    // Reached only after the file was replaced, so a failed save leaves the task marked as
    // modified.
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
    // `fileName` then refers to `TaskName` itself, and the assignment in `SaveTaskAs` leaves it
    // unchanged.
    return SaveTaskAs(task, task.TaskName, error);
}

} // namespace relayon
