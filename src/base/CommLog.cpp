#include "base/CommLog.h"

#include "base/FileWriting.h"
#include "base/VisibleText.h"
#include "platform/CodePage.h"

#include <QDateTime>
#include <QLocale>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString timeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + now.toString(u" hh:mm:ss.zzz"_s);
}

} // namespace

bool TCommLog::setFileName(const QString &name, QString *error)
{
    if (m_file.isOpen()) {
        if (error)
            *error = u"Unable to set Filename while log file is open."_s;
        return false;
    }
    m_fileName = name;
    return true;
}

void TCommLog::setActive(bool active)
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

void TCommLog::write(const QString &kind, const QString &text)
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
