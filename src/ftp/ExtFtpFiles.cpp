/*
 * Deletes, renames, dates and transfers remote files, and clears or counts whole folder trees.
 * Local names pass through ModifyName and MakeQuotedPath on their way into a command, and names
 * from a listing come back through RetrieveName. Single deletes and renames reconnect and try
 * again, while the tree methods walk the server's folders recursively: each enters a folder, lists
 * it with readListing, works on it and leaves by changeDirUp. They therefore depend on every level
 * ending in the folder it started from. Methods that alter a folder drop m_listing, so later
 * lookups fetch a new one.
 */
#include "ftp/ExtFtp.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

QDateTime parseMdtm(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime value = QDateTime::fromString(t.left(14), u"yyyyMMddHHmmss"_s);
    if (!value.isValid())
        return {};
    // The digits stay as they are and are only declared UTC; GetModTime decides later whether that
    // holds for this server.
    value.setTimeSpec(Qt::UTC);
    // The fraction is cut or filled to three digits: ".5" gives 500 ms, ".1234" gives 123. A dot
    // with nothing after it is passed over.
    if (t.size() > 15 && t[14] == u'.')
        value = value.addMSecs(t.mid(15, 3).leftJustified(3, u'0').toInt());
    return value;
}

} // namespace

TFtpStatus TExtFtp::DeleteFile(const QString &name, bool initListing)
{
    if (initListing)
        m_listing.invalidate();
    const QString remote = MakeQuotedPath(ModifyName(name));
    // Only a broken connection is worth another try; other failures return at once. The command is
    // sent at most kMaxReconnects + 1 times.
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_session.client().deleteFile(remote);
        if (status.ok())
            return status;
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(failure(status), true).ok())
            return failure(status);
    }
}

TFtpStatus TExtFtp::DeleteExistingFile(const QString &name, bool *deleted)
{
    if (deleted)
        *deleted = false;
    if (!FtpFileExists(name))
        return TFtpStatus::success();
    const TFtpStatus status = DeleteFile(name, true);
    if (deleted)
        *deleted = status.ok();
    return status;
}

// Works one level down: a single changeDirUp leads back, so `dir` has to be one folder name and
// not a path such as "a/b", which would end in "a". A file that is not listed is no failure;
// `found` tells it from a deleted one.
TFtpStatus TExtFtp::DeleteSubDirFile(const QString &dir, const QString &name, bool *found)
{
    if (found)
        *found = false;
    ftp::TFtpClient &client = m_session.client();
    TFtpStatus status = FtpChangeDir(dir);
    if (!status.ok())
        return failure(status);
    std::vector<TListItem> items;
    status = readListing(items);
    if (status.ok()) {
        const QString wanted = ModifyName(name);
        const bool listed = std::any_of(items.begin(), items.end(), [&](const TListItem &i) {
            return !i.isDir && RetrieveName(i.serverName) == wanted;
        });
        if (found)
            *found = listed;
        if (listed)
            status = client.deleteFile(MakeQuotedPath(wanted));
    }
    client.changeDirUp();
    m_listing.invalidate();
    return status.ok() ? status : failure(status);
}

int TExtFtp::DeleteMatchingFiles(const QString &mask)
{
    return DeleteMatchingFiles([&mask](const QString &name) { return MatchesFtpMask(mask, name); });
}

// Returns how many names matched, whether or not the server deleted them.
int TExtFtp::DeleteMatchingFiles(const std::function<bool(const QString &)> &matches)
{
    int count = 0;
    // A copy: deleting reconnects may refill the list.
    const std::vector<TFileList::Entry> entries = FileList().entries();
    for (const TFileList::Entry &entry : entries) {
        if (!matches(entry.name))
            continue;
        DeleteFile(entry.name, true);
        ++count;
    }
    return count;
}

TFtpStatus TExtFtp::RenameFile(const QString &oldName, const QString &newName, bool initListing)
{
    if (initListing)
        m_listing.invalidate();
    const QString from = MakeQuotedPath(ModifyName(oldName));
    const QString to = MakeQuotedPath(ModifyName(newName));
    for (int reconnects = 0;; ++reconnects) {
        const TFtpStatus status = m_session.client().rename(from, to);
        if (status.ok())
            return status;
        if (!status.brokenConnection() || reconnects >= kMaxReconnects || !reconnectAfter(failure(status), true).ok())
            return failure(status);
        // It may have gone through before the connection broke.
        if (FtpFileExists(newName))
            return TFtpStatus::success();
    }
}

// `fileName` goes into the command as it stands, so the caller quotes it first, as GetTimeStamp
// does. An invalid time comes back when the command fails, the code is not 213 or the text holds
// no date.
QDateTime TExtFtp::GetModTime(const QString &fileName, bool asGmt)
{
    ftp::TFtpClient &client = m_session.client();
    ftp::TFtpReply reply;
    if (!client.command(u"MDTM "_s + fileName, reply).ok() || reply.code != 213)
        return {};
    const QDateTime utc = parseMdtm(reply.firstLine());
    if (!utc.isValid() || asGmt)
        return utc;
    const QString greeting = client.greeting();
    // A server that sets times by MFMT keeps them in UTC, whether it
    // announced MFMT or only took it.
    bool utcServer = client.timeCommand() == ftp::TTimeCommand::Mfmt || greeting.startsWith(u"Serv-U "_s)
        || greeting.startsWith(u"BPFTP Server "_s);
    const QStringList &features = client.features();
    for (qsizetype i = 1; i < features.size() && !utcServer; ++i)
        utcServer = features[i].startsWith(u"MDTM YYYYMMDDHHMMSS[+-TZ];filename"_s)
            || features[i].startsWith(u"MDTM YYYYMMDDHHMMSS[+-TZ] filename"_s);
    // With the client two hours ahead of UTC, a reply of 12:00 becomes 14:00 local here, but stays
    // 12:00 local when nothing marks the server as using UTC.
    if (utcServer)
        return utc.toLocalTime();
    // Without a word on the server's zone the value is its wall clock.
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

QDateTime TExtFtp::GetTimeStamp(const TFileList &list, const QString &name, bool asGmt)
{
    const QString wanted = ModifyName(name);
    const TListItem *item = list.find(wanted);
    if (!item)
        return {};
    const ftp::TFtpClient &client = m_session.client();
    const QDateTime listed = asGmt ? item->modifiedGmt : item->modified;
    // The listed time is used only when it came by MLSD; a plain listing's times are coarser, so
    // MDTM is asked instead. A name not in `list` has already returned without a command.
    if (!client.featureListReceived() || !client.usesMlsd() || !listed.isValid())
        return GetModTime(MakeQuotedPath(wanted), asGmt);
    return listed;
}

// Compares the remote time with `tm`: 0 means no time is known, 1 older, 2 equal within `delta`
// seconds, 3 newer. With `tm` 12:00:00 and `delta` 2, 11:59:57 gives 1, 11:59:58 to 12:00:02 give
// 2, and 12:00:03 gives 3.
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

TFtpStatus TExtFtp::SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt)
{
    ftp::TFtpClient &client = m_session.client();
    const QString remote = MakeQuotedPath(ModifyName(name));
    // Without MLSD the shift applies even when `useGmt` is set. TimeOffset is in minutes: 60 turns
    // 10:00 into 11:00 before the conversion to UTC.
    const bool machineReadable = client.featureListReceived() && client.usesMlsd();
    // A local time is shifted by the server's offset; the command itself
    // always carries UTC.
    const QDateTime sent = machineReadable && useGmt ? time.toUTC() : time.addSecs(qint64(TimeOffset) * 60).toUTC();
    const TFtpStatus status = client.setModTime(remote, sent);
    return status.ok() ? status : failure(status);
}

TFtpStatus TExtFtp::SetTimeStampFromFile(const QString &sourceFile, const QString &name, bool checkTime)
{
    QDateTime t = LongFileAge(sourceFile, QDateTime());
    if (!t.isValid())
        return failure(TFtpErrorKind::Other, u"No time of "_s + sourceFile);
    const QDateTime now = QDateTime::currentDateTime();
    // A file dated more than a day ahead is sent with the present time; up to a day ahead is let
    // through.
    if (checkTime && t > now.addDays(1))
        t = now;
    return SetTimeStamp(name, t, false);
}

// Enters `name` (when given) for a tree operation and lists it. A folder
// that cannot be entered leaves the client where it was and `entered` false.
TFtpStatus TExtFtp::enterTree(const QString &name, bool &entered, std::vector<TListItem> &items)
{
    m_listing.invalidate();
    const QString startDir = GetCurrentDir();
    entered = true;
    if (!name.isEmpty()) {
        if (const TFtpStatus changed = FtpChangeDir(name); !changed.ok()) {
            entered = false;
            ChangeToDir(startDir);
            return failure(changed);
        }
    }
    // A failed listing still leaves `entered` true: the client is inside the folder then, and the
    // caller has to go up again.
    return readListing(items);
}

// Deletes the files first, then the subfolders, and the folder itself last, since a server
// normally removes only empty ones. An empty `name` clears the current folder and keeps it.
// `fCount` is added to at every level, so the outermost caller sets its start value. A file that
// cannot be deleted is not counted and does not stop the work.
TFtpStatus TExtFtp::DeleteTree(const QString &name, bool delRoot, int &fCount)
{
    ftp::TFtpClient &client = m_session.client();
    bool entered = false;
    std::vector<TListItem> items;
    TFtpStatus result = enterTree(name, entered, items);
    if (!entered)
        return result;
    QStringList subdirs;
    for (const TListItem &item : items) {
        if (item.isDir) {
            // Following "." or ".." would recurse without end or climb out of the tree.
            if (item.serverName != u"."_s && item.serverName != u".."_s)
                subdirs << RetrieveName(item.serverName);
            continue;
        }
        if (client.deleteFile(MakeQuotedPath(item.serverName)).ok())
            ++fCount;
        serveInterface();
    }
    for (const QString &sub : subdirs) {
        if (!result.ok())
            break;
        result = DeleteTree(sub, true, fCount);
    }
    // Goes up even after a failure, so that the level above is back in its own folder; only from
    // there does the relative `name` fit DeleteDir.
    if (!name.isEmpty()) {
        if (const TFtpStatus up = client.changeDirUp(); !up.ok())
            return failure(up);
        if (result.ok() && delRoot)
            result = DeleteDir(name);
    }
    m_listing.invalidate();
    return result.ok() ? result : failure(result);
}

// Works from the deepest folder upwards, so one that held nothing but empty folders becomes empty
// itself: for a/b/c without files, c, b and a go in turn and `dCount` grows by 3.
TFtpStatus TExtFtp::DeleteEmptyDirs(const QString &name, bool delRoot, int &dCount,
                                    const std::function<bool()> &wasCanceled)
{
    ftp::TFtpClient &client = m_session.client();
    bool entered = false;
    std::vector<TListItem> items;
    TFtpStatus result = enterTree(name, entered, items);
    if (!entered)
        return result;
    serveInterface();
    for (const TListItem &item : items) {
        if (!result.ok())
            break;
        if (item.isDir && item.serverName != u"."_s && item.serverName != u".."_s)
            result = DeleteEmptyDirs(RetrieveName(item.serverName), true, dCount, wasCanceled);
    }
    serveInterface();
    // Asked again at each level on the way out, so the callback has to keep answering true for the
    // abort to reach the outermost caller.
    if (wasCanceled)
        result = wasCanceled() ? TFtpStatus::fail(TFtpErrorKind::Aborted, u"Terminated by user"_s)
                               : TFtpStatus::success();
    if (!name.isEmpty()) {
        // Listed anew, as the recursion may have removed subfolders since the first listing.
        qsizetype entries = 0;
        if (result.ok() && readListing(items).ok())
            entries = std::count_if(items.begin(), items.end(), [](const TListItem &i) {
                return i.serverName != u"."_s && i.serverName != u".."_s;
            });
        if (const TFtpStatus up = client.changeDirUp(); !up.ok())
            result = up;
        if (result.ok() && entries == 0 && delRoot && DeleteDir(name).ok())
            ++dCount;
    }
    m_listing.invalidate();
    GetFileList();
    return result.ok() ? result : failure(result);
}

// Counts the files in the folder and all folders below it; one that cannot be entered or listed
// adds 0. Like the other tree methods it returns by one step up, so `name` is a single level.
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
    if (!dir.isEmpty())
        m_session.client().changeDirUp();
    m_listing.invalidate();
    return count;
}

TFtpStatus TExtFtp::Flush(QIODevice &source, const QString &destFile, bool append)
{
    // The cached listing is not dropped here; TWriteFtpThread does so before its upload.
    return m_transfers.put(source, MakeQuotedPath(ModifyName(destFile)), append);
}

TFtpStatus TExtFtp::Fill(const QString &sourceFile, QIODevice &dest)
{
    return m_transfers.get(MakeQuotedPath(ModifyName(sourceFile)), dest);
}

TFtpStatus TExtFtp::CopyFile(const QString &sourceFile, const QString &destFile)
{
    if (!LongFileExists(sourceFile))
        return m_session.failure(TFtpErrorKind::Other, u"Not found: "_s + sourceFile, ErrClassError | ErrOpen);
    if (destFile.isEmpty())
        return m_session.failure(TFtpErrorKind::Other, u"No name to store the file under"_s, ErrClassError | ErrCreate);
    QFile source(MakeLongPath(sourceFile));
    if (!source.open(QIODevice::ReadOnly))
        return m_session.failure(TFtpErrorKind::Other, source.errorString(), ErrClassError | ErrOpen);
    return Flush(source, destFile, false);
}

} // namespace relayon
