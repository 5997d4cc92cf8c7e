// A task file as any editor, disk error or attacker may leave it: the INI
// reader and the task loader must read anything, and what they read must
// save and load again unchanged.

#include "FuzzInput.h"

#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "tasks/TaskPaths.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

const QString kTaskDir = u"/nonexistent/relayon-fuzz/tasks"_s;

// Absolute paths are kept as written ("/a/./b") but saved relative to the
// task, so they come back in their clean spelling. INI values lose blanks
// at their ends, so a name whose stored form begins or ends with one comes
// back without (a limit of the format, accepted).
bool samePath(const QString &a, const QString &b)
{
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString stored = MakeTaskRelative(kTaskDir, a);
    return stored != stored.trimmed() && ResolveTaskRelative(kTaskDir, stored.trimmed()) == b;
}

bool sameServer(const TFtpSettings &a, const TFtpSettings &b)
{
    const TFtpParams &p = a.FtpPar;
    const TFtpParams &q = b.FtpPar;
    return a.ID == b.ID && p.Host == q.Host && p.Port == q.Port && p.Username == q.Username
        && p.Password == q.Password && p.Directory == q.Directory && p.SecureMode == q.SecureMode
        && p.Passive == q.Passive && p.UseHost == q.UseHost && p.ForceUtf8 == q.ForceUtf8 && p.CaseMode == q.CaseMode
        && p.Proxy == q.Proxy;
}

bool sameTask(const CopyTask &a, const CopyTask &b)
{
    if (!samePath(a.VersionFile, b.VersionFile) || !samePath(a.SetupFile, b.SetupFile) || a.Prefix != b.Prefix
        || a.VersionLevel != b.VersionLevel || a.KeepVersion != b.KeepVersion || a.CreateMd5 != b.CreateMd5
        || a.CreatePgp != b.CreatePgp || a.PgpID != b.PgpID || a.FtpServers.size() != b.FtpServers.size()
        || a.AdditionalFiles.size() != b.AdditionalFiles.size() || a.TargetDirs.size() != b.TargetDirs.size()
        || a.FtpTargets.size() != b.FtpTargets.size() || a.HtmlPages.size() != b.HtmlPages.size())
        return false;
    for (size_t i = 0; i < a.FtpServers.size(); ++i)
        if (!sameServer(a.FtpServers[i], b.FtpServers[i]))
            return false;
    for (size_t i = 0; i < a.AdditionalFiles.size(); ++i)
        if (!samePath(a.AdditionalFiles[i].Name, b.AdditionalFiles[i].Name)
            || a.AdditionalFiles[i].Prefix != b.AdditionalFiles[i].Prefix)
            return false;
    for (size_t i = 0; i < a.TargetDirs.size(); ++i)
        if (a.TargetDirs[i].Name != b.TargetDirs[i].Name || a.TargetDirs[i].Levelinfo != b.TargetDirs[i].Levelinfo)
            return false;
    for (size_t i = 0; i < a.FtpTargets.size(); ++i)
        if (a.FtpTargets[i].Target.serverId != b.FtpTargets[i].Target.serverId
            || a.FtpTargets[i].Target.subFolder != b.FtpTargets[i].Target.subFolder
            || a.FtpTargets[i].Levelinfo != b.FtpTargets[i].Levelinfo)
            return false;
    for (size_t i = 0; i < a.HtmlPages.size(); ++i)
        if (a.HtmlPages[i].Template != b.HtmlPages[i].Template || a.HtmlPages[i].Target.serverId != b.HtmlPages[i].Target.serverId
            || a.HtmlPages[i].Target.subFolder != b.HtmlPages[i].Target.subFolder)
            return false;
    return true;
}

CopyTask load(const TIniFile &ini)
{
    CopyTask task;
    task.TaskPath = kTaskDir + u'/';
    LoadTaskFromIni(task, ini, kTaskDir);
    return task;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const TIniFile ini = TIniFile::fromBytes(fuzz::bytesOf(data, size));
    // The INI image itself survives a write and a read.
    const TIniFile again = TIniFile::fromBytes(ini.toBytes());
    fuzz::require(again.sectionNames().size() >= ini.sectionNames().size());

    const CopyTask task = load(ini);
    const std::optional<TIniFile> saved = SaveTaskToIni(task);
    if (!saved)
        return 0; // no random source for the cipher: nothing to compare
    fuzz::require(sameTask(task, load(TIniFile::fromBytes(saved->toBytes()))));
    return 0;
}
