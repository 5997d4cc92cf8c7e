#include "ftp/ExtFtp.h"
#include "ftp/wire/QuotedPath.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

namespace {

QString replySummary(const ftp::TFtpReply &reply)
{
    return QString::number(reply.code) + u' ' + reply.firstLine();
}

} // namespace

TFtpStatus TExtFtp::FtpChangeDir(const QString &name)
{
    m_listing.invalidate();
    QString path = ModifyName(name);
    // Puts m_dir's own spelling in place of a prefix that differs only in case: with m_dir "/Pub",
    // the path "/pub/x" is sent as "/Pub/x".
    if (!m_dir.isEmpty() && path.startsWith(m_dir, Qt::CaseInsensitive))
        path = m_dir + path.mid(m_dir.size());
    return m_session.client().changeDir(MakeQuotedPath(path));
}

TFtpStatus TExtFtp::ChangeToDir(const QString &name)
{
    if (name.isEmpty())
        return TFtpStatus::success();
    ftp::TFtpClient &client = m_session.client();
    TFtpStatus status = FtpChangeDir(name);
    if (status.brokenConnection()) {
        m_session.noteReconnect(failure(status));
        if (const TFtpStatus again = DoConnect(1, false); !again.ok()) {
            m_changeDirResponse = replySummary(client.lastReply());
            return again;
        }
        // A relative name counts from the folder held before the break, and the new login may
        // start elsewhere, so that folder is entered first. Its status is not looked at, as the
        // change below decides.
        if (!name.startsWith(u'/') && !m_currentDir.isEmpty())
            FtpChangeDir(m_currentDir);
        // Reconnected is not arrived: only the change itself says so, or a
        // release would go to whatever folder the login starts in.
        status = FtpChangeDir(name);
    }
    TFtpStatus result;
    if (!status.ok()) {
        result = failure(status);
    } else {
        const ftp::TFtpReply &reply = client.lastReply();
        if (reply.code == 250 || reply.code == 200) {
            const QString line = reply.firstLine();
            QString dir;
            // A reply with "/pub/a" in quotes gives /pub/a; without quotes, everything from the
            // first slash on is taken. With neither, an absolute name stands for itself and for a
            // relative one the server is asked.
            if (line.contains(u'"'))
                dir = ftp::ParseQuotedPath(line).path;
            else if (line.contains(u'/'))
                dir = line.mid(line.indexOf(u'/'));
            dir = dir.trimmed();
            if (!dir.isEmpty())
                m_currentDir = dir;
            else if (name.startsWith(u'/'))
                m_currentDir = name;
            else
                result = ReadCurrentDir(m_currentDir);
        } else {
            m_log.error(u"Reported error: - "_s + replySummary(reply));
        }
    }
    m_changeDirResponse = replySummary(client.lastReply());
    if (!result.ok())
        result.message = m_changeDirResponse;
    return result;
}

TFtpStatus TExtFtp::ChangeToNewDir(const QString &name)
{
    if (name.isEmpty() || ChangeToDir(name).ok())
        return TFtpStatus::success();
    ftp::TFtpClient &client = m_session.client();
    client.makeDir(MakeQuotedPath(ModifyName(name)));
    const ftp::TFtpReply reply = client.lastReply();
    m_changeDirResponse = replySummary(reply);
    QString target = name;
    if (reply.code == 257 || reply.code == 250 || reply.code == 200) {
        const ftp::TQuotedPath quoted = ftp::ParseQuotedPath(reply.firstLine());
        // A path damaged by a wrong encoding, or one outside where we are,
        // is not where we want to go.
        if (quoted.closed && !quoted.path.contains(QChar(0xFFFD))
            && quoted.path.startsWith(m_currentDir, Qt::CaseInsensitive))
            target = quoted.path;
    }
    return ChangeToDir(target);
}

TFtpStatus TExtFtp::ForceDir(const QString &name)
{
    TFtpStatus result;
    ftp::TFtpClient &client = m_session.client();
    QString p = ModifyName(name);
    if (!p.isEmpty()) {
        m_listing.invalidate();
        if (!client.changeDir(MakeQuotedPath(p)).ok()) {
            auto nextComponent = [&p]() {
                const qsizetype slash = p.indexOf(u'/');
                QString part = slash < 0 ? p : p.left(slash);
                p = slash < 0 ? QString() : p.mid(slash + 1);
                return part;
            };
            if (m_dir.size() >= 2 && p.startsWith(m_dir, Qt::CaseInsensitive)) {
                result = client.changeDir(MakeQuotedPath(m_dir));
                p = p.mid(m_dir.size() + 1);
            } else {
                QString first = nextComponent();
                if (first.isEmpty())
                    first = u'/' + nextComponent();
                result = ChangeToNewDir(first);
            }
            while (result.ok() && !p.isEmpty()) {
                const QString part = nextComponent();
                if (!part.isEmpty())
                    result = ChangeToNewDir(part);
            }
        }
    }
    m_currentDir = GetCurrentDir();
    if (result.ok())
        return result;
    return failure(result.kind, m_changeDirResponse.isEmpty() ? result.message : m_changeDirResponse);
}

// Tries a second time only after a broken connection, and does not reconnect itself. `dir` is
// written only on success, so ChangeToDir can pass m_currentDir and keep its old value on failure.
TFtpStatus TExtFtp::ReadCurrentDir(QString &dir)
{
    TFtpStatus status;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString path;
        status = m_session.client().currentDir(path);
        if (status.ok()) {
            dir = RetrieveName(path);
            return status;
        }
        m_session.pause();
        if (!status.brokenConnection())
            break;
    }
    return failure(status);
}

// Reconnects once when the folder cannot be read. An empty string means that this failed too, and
// the callers in these files must expect it.
QString TExtFtp::GetCurrentDir()
{
    QString dir;
    const TFtpStatus status = ReadCurrentDir(dir);
    if (status.ok())
        return dir;
    m_session.noteReconnect(status);
    if (ReConnect(m_currentDir, false, true).ok() && ReadCurrentDir(dir).ok())
        return dir;
    return {};
}

} // namespace relayon
