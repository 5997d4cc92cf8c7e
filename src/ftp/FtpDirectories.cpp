/*
 * Moves the session between remote folders and creates or removes them, keeping m_currentDir in
 * step with what the server reports. ForceDir first tries a whole path and, if refused, walks it
 * part by part through ChangeToNewDir, which calls ChangeToDir before and after trying to create
 * the folder. It leaves in m_dCount the number of levels that ForceDirUp has to climb, so the two
 * belong together in that order. Folder changes clear ValidDirectoryListing, which makes the next
 * listing request go to the server again.
 */
#include "ftp/FtpUtils.h"
#include "ftp/wire/QuotedPath.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

using ftp::TFtpErrorKind;
using ftp::TFtpStatus;

namespace {

QString replySummary(const ftp::TFtpReply &reply)
{
    return QString::number(reply.code) + u' ' + reply.firstLine();
}

} // namespace

// Sends the change without updating m_currentDir, so callers either go through ChangeToDir or read
// the folder back afterwards.
TFtpStatus TExtFtp::FtpChangeDir(const QString &name)
{
    ValidDirectoryListing = false;
    QString path = ModifyName(name);
    // A prefix that differs from m_dir only in case takes m_dir's spelling: with m_dir "/Pub",
    // "/pub/a" is sent as "/Pub/a".
    if (!m_dir.isEmpty() && path.startsWith(m_dir, Qt::CaseInsensitive))
        path = m_dir + path.mid(m_dir.size());
    return m_client.changeDir(MakeQuotedPath(path));
}

// An empty name means staying put and succeeds. A broken connection gets one new login and one
// repeat of the change.
bool TExtFtp::ChangeToDir(const QString &name)
{
    if (name.isEmpty())
        return true;
    TFtpStatus status = FtpChangeDir(name);
    if (status.brokenConnection()) {
        setLastError(status.message);
        LogReconnect();
        if (!DoConnect(1, false)) {
            m_changeDirResponse = replySummary(m_client.lastReply());
            return false;
        }
        if (!name.startsWith(u'/') && !m_currentDir.isEmpty())
            FtpChangeDir(m_currentDir);
        // Reconnected is not arrived: only the change itself says so, or a
        // release would go to whatever folder the login starts in.
        status = FtpChangeDir(name);
    }
    bool result = true;
    if (!status.ok()) {
        setLastError(status.message);
        result = false;
    } else {
        const ftp::TFtpReply &reply = m_client.lastReply();
        // The new folder is read from the reply text where possible: the quoted path if there is a
        // quote, otherwise everything from the first slash, so "Changed to /pub/a" gives "/pub/a".
        if (reply.code == 250 || reply.code == 200) {
            const QString line = reply.firstLine();
            QString dir;
            if (line.contains(u'"'))
                dir = ftp::ParseQuotedPath(line).path;
            else if (line.contains(u'/'))
                dir = line.mid(line.indexOf(u'/'));
            dir = dir.trimmed();
            // When the reply names no folder, an absolute name is taken as it is, while a relative
            // one needs a further query, whose failure makes the whole call fail.
            if (!dir.isEmpty())
                m_currentDir = dir;
            else if (name.startsWith(u'/'))
                m_currentDir = name;
            else
                result = ReadCurrentDir(m_currentDir);
        } else {
            m_log.error(u"Reported error: "_s + u" - "_s + m_idError);
        }
    }
    m_changeDirResponse = replySummary(m_client.lastReply());
    return result;
}

bool TExtFtp::ChangeOneDirUp()
{
    ValidDirectoryListing = false;
    const bool ok = m_client.changeDirUp().ok();
    // Must come before GetCurrentDir, which sends another command and so replaces the last reply.
    m_changeDirResponse = replySummary(m_client.lastReply());
    m_currentDir = GetCurrentDir();
    return ok;
}

// Returns 0 if the folder could be entered straight away or the name is empty, 1 if it was entered
// after the attempt to create it, and -1 if it could not be entered.
int TExtFtp::ChangeToNewDir(const QString &name)
{
    if (name.isEmpty() || ChangeToDir(name))
        return 0;
    m_client.makeDir(MakeQuotedPath(ModifyName(name)));
    const ftp::TFtpReply reply = m_client.lastReply();
    m_idError.clear();
    m_changeDirResponse = replySummary(reply);
    QString target = name;
    if (reply.code == 257 || reply.code == 250 || reply.code == 200) {
        // With m_currentDir "/pub", a reply quoting "/pub/new" makes that the target; one quoting
        // "/other/new" leaves the name as passed.
        const ftp::TQuotedPath quoted = ftp::ParseQuotedPath(reply.firstLine());
        // A path damaged by a wrong encoding, or one outside where we are,
        // is not where we want to go.
        if (quoted.closed && !quoted.path.contains(QChar(0xFFFD))
            && quoted.path.startsWith(m_currentDir, Qt::CaseInsensitive))
            target = quoted.path;
    } else {
        // A refused creation is recorded but does not end the call: the final change decides, so a
        // folder that turns out to exist still gives 1.
        m_idError = replySummary(reply);
    }
    return ChangeToDir(target) ? 1 : -1;
}

bool TExtFtp::ForceDir(const QString &name)
{
    m_dCount = 0;
    bool result = true;
    bool absolute = false;
    QString p = ModifyName(name);
    if (!p.isEmpty()) {
        if (m_client.changeDir(MakeQuotedPath(p)).ok()) {
            ValidDirectoryListing = false;
            // The levels are the slashes after the first character plus one: "a/b/c" has two,
            // giving 3.
            m_dCount = int(p.mid(1).count(u'/')) + 1;
            absolute = p.startsWith(u'/');
        } else {
            ValidDirectoryListing = false;
            // Cuts the first part off p: "a/b/c" returns "a" and leaves "b/c". Without a slash it
            // returns the rest and empties p, which ends the loop below.
            auto nextComponent = [&p]() {
                const qsizetype slash = p.indexOf(u'/');
                QString part = slash < 0 ? p : p.left(slash);
                p = slash < 0 ? QString() : p.mid(slash + 1);
                return part;
            };
            auto enter = [&](const QString &part) {
                const int r = ChangeToNewDir(part);
                if (r < 0)
                    return false;
                ++m_dCount;
                return true;
            };
            // A path below m_dir is walked from there: with m_dir "/home", "/home/x/y" leaves
            // "x/y", the extra 1 dropping the slash. The length test keeps a bare "/" from
            // matching.
            if (m_dir.size() >= 2 && p.startsWith(m_dir, Qt::CaseInsensitive)) {
                result = m_client.changeDir(MakeQuotedPath(m_dir)).ok();
                p = p.mid(m_dir.size() + 1);
                absolute = true;
            } else {
                QString first = nextComponent();
                // A leading slash yields an empty first part, so "/a/b" starts with "/a" and stays
                // absolute.
                if (first.isEmpty()) {
                    absolute = true;
                    first = u'/' + nextComponent();
                }
                result = enter(first);
            }
            while (result && !p.isEmpty()) {
                const QString part = nextComponent();
                // Doubled or trailing slashes give empty parts, which are skipped.
                if (!part.isEmpty())
                    result = enter(part);
            }
        }
    }
    if (absolute)
        m_dCount = 0; // going up would not lead back
    m_currentDir = GetCurrentDir();
    return result;
}

// The counter drops only after a successful step, so after a failure it still holds the levels
// left to climb.
bool TExtFtp::ForceDirUp()
{
    ValidDirectoryListing = false;
    for (; m_dCount > 0; --m_dCount)
        if (!m_client.changeDirUp().ok())
            return false;
    m_currentDir = GetCurrentDir();
    return true;
}

bool TExtFtp::SetRemoteDir(const QString &dir)
{
    const bool ok = ForceDir(dir);
    ValidDirectoryListing = false;
    return ok;
}

bool TExtFtp::DeleteDir(const QString &name)
{
    ValidDirectoryListing = false;
    return m_client.removeDir(MakeQuotedPath(ModifyName(name))).ok();
}

// Asks a second time only after a broken connection. The argument is written on success alone, so
// m_currentDir can be passed directly without being lost on failure.
bool TExtFtp::ReadCurrentDir(QString &dir)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString path;
        const TFtpStatus status = m_client.currentDir(path);
        if (status.ok()) {
            dir = RetrieveName(path);
            return true;
        }
        setLastError(status.message);
        pause200();
        if (!status.brokenConnection())
            break;
    }
    return false;
}

// An empty string means the folder could not be read even after reconnecting.
QString TExtFtp::GetCurrentDir()
{
    QString dir;
    if (ReadCurrentDir(dir))
        return dir;
    LogReconnect();
    if (ReConnect(m_currentDir, false, true) && ReadCurrentDir(dir))
        return dir;
    return {};
}

} // namespace relayon
