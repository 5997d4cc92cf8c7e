/*
 * Deletes, renames, dates and counts remote files, and clears folder trees. DeleteFile and
 * RenameFile repeat their command after a broken connection, within kMaxReconnects. The recursive
 * methods enter a folder, list it, handle its subfolders by relative name and step up again, so
 * each successful change down needs its matching step up. File times come either from a listing or
 * from a separate MDTM query, and CheckTimeStamp compares the result with a given time.
 */
#include "ftp/FtpUtils.h"

#include "base/FileUtils.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TFtpErrorKind;
using ftp::TFtpStatus;

namespace {

// Gives an invalid date unless the first 14 characters form a time.
QDateTime parseMdtm(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime value = QDateTime::fromString(t.left(14), u"yyyyMMddHHmmss"_s);
    if (!value.isValid())
        return {};
    // Only relabels the value: the digits are already UTC and must not be shifted.
    value.setTimeSpec(Qt::UTC);
    // The fraction is padded on the right, so ".5" becomes 500 ms rather than 5.
    if (t.size() > 15 && t[14] == u'.')
        value = value.addMSecs(t.mid(15, 3).leftJustified(3, u'0').toInt());
    return value;
}

} // namespace

// With initListing false the cached listing stays valid and may still show the deleted file.
bool TExtFtp::DeleteFile(const QString &name, bool initListing)
{
    if (initListing)
        ValidDirectoryListing = false;
    const QString remote = MakeQuotedPath(ModifyName(name));
    // The first attempt is not a reconnect, so the command is sent at most kMaxReconnects + 1
    // times.
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_client.deleteFile(remote);
        if (status.ok())
            return true;
        setLastError(status.message);
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(status, true))
            return false;
    }
}

// Returns 1 if deleted, -1 if the delete failed and 0 if the file was not found, which includes a
// listing that could not be read.
int TExtFtp::DeleteExistingFile(const QString &name)
{
    if (!FtpFileExists(name))
        return 0;
    return DeleteFile(name, true) ? 1 : -1;
}

// Returns 1 if deleted, 2 if the listing was read but lacks the file, and 0 if the change, the
// listing or the delete failed.
int TExtFtp::DeleteSubDirFile(const QString &dir, const QString &name)
{
    if (!FtpChangeDir(dir).ok())
        return 0;
    int result = 0;
    std::vector<TListItem> items;
    if (readListing(items).ok()) {
        const QString wanted = ModifyName(name);
        const bool listed = std::any_of(items.begin(), items.end(), [&](const TListItem &i) {
            return !i.isDir && RetrieveName(i.serverName) == wanted;
        });
        if (!listed)
            result = 2;
        else if (m_client.deleteFile(MakeQuotedPath(wanted)).ok())
            result = 1;
    }
    // One step up leads back only if dir is a single level below the starting folder.
    m_client.changeDirUp();
    ValidDirectoryListing = false;
    return result;
}

int TExtFtp::DeleteMatchingFiles(const QString &mask)
{
    return DeleteMatchingFiles([&mask](const QString &name) { return MatchesFtpMask(mask, name); });
}

// Returns how many names matched, whatever each delete returned. The names come from m_fileList as
// it was last filled; it is not refreshed first.
int TExtFtp::DeleteMatchingFiles(const std::function<bool(const QString &)> &matches)
{
    int count = 0;
    // A copy: deleting reconnects may refill the list.
    const std::vector<TFileList::Entry> entries = m_fileList.entries();
    for (const TFileList::Entry &entry : entries) {
        if (!matches(entry.name))
            continue;
        DeleteFile(entry.name, true);
        ++count;
    }
    return count;
}

// If the connection broke after the server had renamed the file, a repeat would fail on the
// missing old name, so the new name is looked for before trying again.
bool TExtFtp::RenameFile(const QString &oldName, const QString &newName, bool initListing)
{
    if (initListing)
        ValidDirectoryListing = false;
    const QString from = MakeQuotedPath(ModifyName(oldName));
    const QString to = MakeQuotedPath(ModifyName(newName));
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_client.rename(from, to);
        if (status.ok())
            return true;
        setLastError(status.message);
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(status, true))
            return false;
        // It may have gone through before the connection broke.
        if (FtpFileExists(newName))
            return true;
    }
}

// The name goes into the command unchanged, so callers must pass it already quoted. A reply other
// than 213 gives an invalid date.
QDateTime TExtFtp::GetModTime(const QString &fileName, bool asGmt)
{
    ftp::TFtpReply reply;
    if (!m_client.command(u"MDTM "_s + fileName, reply).ok() || reply.code != 213)
        return {};
    const QDateTime utc = parseMdtm(reply.firstLine());
    if (!utc.isValid() || asGmt)
        return utc;
    const QString greeting = m_client.greeting();
    // A server that sets times by MFMT keeps them in UTC, whether it
    // announced MFMT or only took it.
    bool utcServer = m_client.timeCommand() == ftp::TTimeCommand::Mfmt || greeting.startsWith(u"Serv-U "_s)
        || greeting.startsWith(u"BPFTP Server "_s);
    const QStringList &features = m_client.features();
    for (qsizetype i = 1; i < features.size() && !utcServer; ++i)
        utcServer = features[i].startsWith(u"MDTM YYYYMMDDHHMMSS[+-TZ];filename"_s)
            || features[i].startsWith(u"MDTM YYYYMMDDHHMMSS[+-TZ] filename"_s);
    // At UTC+2, 12:00 from such a server becomes 14:00 local time; from other servers it stays
    // 12:00.
    if (utcServer)
        return utc.toLocalTime();
    // Without a word on the server's zone the value is its wall clock.
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

// A name missing from the list gives an invalid date without asking the server.
QDateTime TExtFtp::GetTimeStamp(const TFileList &list, const QString &name, bool asGmt)
{
    const QString wanted = ModifyName(name);
    const TListItem *item = list.find(wanted);
    if (!item)
        return {};
    const QDateTime listed = asGmt ? item->modifiedGmt : item->modified;
    // LIST output often lacks seconds or even the time of day, so only MLSD times are used
    // directly; otherwise each call costs an MDTM command.
    if (!m_client.featureListReceived() || !m_client.usesMlsd() || !listed.isValid())
        return GetModTime(MakeQuotedPath(wanted), asGmt);
    return listed;
}

// Returns 0 without a time, 1 if the file is older, 2 if it is within delta seconds and 3 if it is
// newer. With delta 2 and tm 10:00:00, 09:59:58 gives 2 and 09:59:57 gives 1.
int TExtFtp::CheckTimeStamp(const QString &name, const QDateTime &tm, int delta, QDateTime &fdt, bool asGmt)
{
    fdt = GetTimeStamp(name, asGmt);
    if (!fdt.isValid())
        return 0;
    if (fdt < tm.addSecs(-delta))
        return 1;
    if (fdt > tm.addSecs(delta))
        return 3;
    return 2;
}

bool TExtFtp::SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt)
{
    const QString remote = MakeQuotedPath(ModifyName(name));
    // TimeOffset is in minutes and is left out only when both this and useGmt hold. With an offset
    // of 60, 12:00 is sent as the UTC equivalent of 13:00.
    const bool machineReadable = m_client.featureListReceived() && m_client.usesMlsd();
    // A local time is shifted by the server's offset; the command itself
    // always carries UTC.
    const QDateTime sent = machineReadable && useGmt ? time.toUTC() : time.addSecs(qint64(TimeOffset) * 60).toUTC();
    return m_client.setModTime(remote, sent).ok();
}

bool TExtFtp::SetTimeStampFromFile(const QString &sourceFile, const QString &name, bool checkTime)
{
    QDateTime t = LongFileAge(sourceFile, QDateTime());
    if (!t.isValid())
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    // With checkTime, a date more than a day ahead is replaced by the current time; smaller leads
    // are kept.
    if (checkTime && t > now.addDays(1))
        t = now;
    return SetTimeStamp(name, t, false);
}

// An empty name clears the current folder, which itself stays. fCount is only added to, through
// all levels, so the caller must initialize it.
bool TExtFtp::DeleteTree(const QString &name, bool delRoot, int &fCount)
{
    ValidDirectoryListing = false;
    const QString startDir = GetCurrentDir();
    if (!name.isEmpty() && !FtpChangeDir(name).ok()) {
        ChangeToDir(startDir);
        return false;
    }
    std::vector<TListItem> items;
    bool result = readListing(items).ok();
    QStringList subdirs;
    for (const TListItem &item : items) {
        if (item.isDir) {
            // Following "." or ".." would make the recursion re-enter this folder or leave the
            // tree.
            if (item.serverName != u"."_s && item.serverName != u".."_s)
                subdirs << RetrieveName(item.serverName);
            continue;
        }
        // A file the server refuses to delete is left out of fCount but does not change the
        // result.
        if (m_client.deleteFile(MakeQuotedPath(item.serverName)).ok())
            ++fCount;
        serveInterface();
    }
    for (const QString &sub : subdirs) {
        if (!result)
            break;
        result = DeleteTree(sub, true, fCount);
    }
    if (!name.isEmpty()) {
        // Stepping up comes first because name is relative to the parent. If it fails, the
        // position is uncertain and nothing more may be deleted by relative name.
        if (!m_client.changeDirUp().ok())
            return false;
        if (result && delRoot)
            result = DeleteDir(name);
    }
    ValidDirectoryListing = false;
    return result;
}

// Subfolders are handled before their parent, so a chain a/b/c without files disappears from c
// upwards and adds 3 to dCount.
bool TExtFtp::DeleteEmptyDirs(const QString &name, bool delRoot, int &dCount, const std::function<bool()> &wasCanceled)
{
    ValidDirectoryListing = false;
    const QString startDir = GetCurrentDir();
    if (!name.isEmpty() && !FtpChangeDir(name).ok()) {
        ChangeToDir(startDir);
        return false;
    }
    std::vector<TListItem> items;
    bool result = readListing(items).ok();
    serveInterface();
    for (const TListItem &item : items) {
        if (!result)
            break;
        if (item.isDir && item.serverName != u"."_s && item.serverName != u".."_s)
            result = DeleteEmptyDirs(RetrieveName(item.serverName), true, dCount, wasCanceled);
    }
    serveInterface();
    if (wasCanceled)
        result = !wasCanceled();
    if (!name.isEmpty()) {
        // Counted from a fresh listing, because the recursion may have removed subfolders that the
        // first one showed.
        qsizetype entries = 0;
        if (result && readListing(items).ok())
            entries = std::count_if(items.begin(), items.end(), [](const TListItem &i) {
                return i.serverName != u"."_s && i.serverName != u".."_s;
            });
        if (!m_client.changeDirUp().ok())
            result = false;
        if (result && entries == 0 && delRoot && DeleteDir(name))
            ++dCount;
    }
    ValidDirectoryListing = false;
    // Runs after the flag is cleared, so the file list is refilled for the folder just returned
    // to.
    GetFileList();
    return result;
}

// Adds the files of all levels: 2 here and 3 in a subfolder give 5. A folder that cannot be
// entered or listed adds 0, so 0 does not prove it is empty.
int TExtFtp::DirFiles(const QString &name)
{
    const QString dir = ModifyName(name);
    if (!dir.isEmpty() && !FtpChangeDir(name).ok())
        return 0;
    int count = 0;
    std::vector<TListItem> items;
    if (readListing(items).ok()) {
        QStringList subdirs;
        for (const TListItem &item : items) {
            if (!item.isDir)
                ++count;
            else if (item.serverName != u"."_s && item.serverName != u".."_s)
                subdirs << RetrieveName(item.serverName);
        }
        for (const QString &sub : subdirs)
            count += DirFiles(sub);
    }
    // The same test as on entry, so the step up happens only if there was a step down.
    if (!dir.isEmpty())
        m_client.changeDirUp();
    ValidDirectoryListing = false;
    return count;
}

} // namespace relayon
