#include "ftp/FtpCommLog.h"

#include "base/FileWriting.h"
#include "base/VisibleText.h"
#include "platform/CodePage.h"

#include <QDateTime>
#include <QLocale>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString oneLine(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

QString timeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + now.toString(u" hh:mm:ss.zzz"_s);
}

} // namespace

TFtpCommLog::TFtpCommLog() = default;

TFtpCommLog::~TFtpCommLog()
{
    setActive(false);
}

bool TFtpCommLog::setFileName(const QString &name, QString *error)
{
    if (m_file.isOpen()) {
        if (error)
            *error = u"Unable to set Filename while log file is open."_s;
        return false;
    }
    m_fileName = name;
    return true;
}

void TFtpCommLog::setActive(bool active)
{
    if (active == m_file.isOpen())
        return;
    if (!active) {
        m_file.close();
        return;
    }
    // Without a name there is no log: the working folder is nobody's
    // choice, and anyone may be able to read it.
    if (m_fileName.isEmpty())
        return;
    // The log shows the servers' replies and the names of all that was
    // sent: a new one is its owner's alone, an existing one keeps its mode.
    // A symbolic link at the name is never written through.
    TUniqueFd fd = OpenForAppend(m_fileName, S_IRUSR | S_IWUSR);
    if (fd.isValid() && m_file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        fd.release();
        m_file.write("\r\n");
        m_file.write(QByteArray(46, '=') + "\r\n");
        m_file.flush();
    }
}

QString TFtpCommLog::maskSecrets(const QString &data)
{
    // Any line with the word in it is masked, even a file name that
    // happens to contain it: better an unreadable line than a leaked secret.
    if (data.contains(u"USER"_s))
        return u"USER xxxxxx"_s;
    if (data.contains(u"PASS"_s))
        return u"PASS xxxxxx"_s;
    if (data.startsWith(u"ACCT"_s, Qt::CaseInsensitive)) // a proxy's password
        return u"ACCT xxxxxx"_s;
    return data;
}

void TFtpCommLog::sent(const QString &data)
{
    write(u"Sent"_s, maskSecrets(oneLine(data)));
}

void TFtpCommLog::received(const QString &data)
{
    write(u"Recv"_s, oneLine(data));
}

void TFtpCommLog::status(const QString &text)
{
    write(u"Stat"_s, text);
}

void TFtpCommLog::error(const QString &text)
{
    write(u"Stat"_s, u"*** "_s + text);
}

void TFtpCommLog::write(const QString &kind, const QString &text)
{
    if (!m_file.isOpen())
        return;
    // In the system's character set like the run log, so a name shows as
    // it was sent rather than as "?"; one line per entry, whatever the
    // server put into its reply.
    const QString line = kind + u' ' + timeStamp() + u": "_s + VisibleText(text, TLineBreaks::Join) + u"\r\n"_s;
    m_file.write(platform::encodeSystem(line));
    m_file.flush();
}

} // namespace relayon
