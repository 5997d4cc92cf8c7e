#include "engine/RunLog.h"

#include "ProgramVersion.h"
#include "base/FileNames.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Qt's long time format carries the time zone; the log shows local wall
// clock time as the desktop does.
QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(u"\\s*\\bt+\\b\\s*"_s);
    format.replace(zone, u" "_s);
    return format.trimmed();
}

QString timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace())
            return QString(c);
    return u":"_s;
}

} // namespace

TRunLog::~TRunLog()
{
    closeLog();
}

void TRunLog::openLog(const QString &logName, const QString &fallbackName, bool append)
{
    closeLog();
    const QString name = logName.isEmpty() ? NewExt(fallbackName, u"log"_s) : logName;
    if (name.isEmpty())
        return;
    m_file.setFileName(name);
    const QIODevice::OpenMode mode = append && m_file.exists() ? QIODevice::Append : QIODevice::Truncate;
    // The log names servers, users and folders: a new one is its owner's
    // alone, an existing one keeps the mode it has.
    if (!m_file.open(QIODevice::WriteOnly | mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        m_file.setFileName(QString());
}

void TRunLog::writeLogHeader(const QString &title)
{
    writeLogLine(0, QString(36, u'='));
    writeLogLine(0, QString::fromLatin1(kProgramName) + u" (Vers. "_s + QString::fromLatin1(kProgramVersion) + u')');
    writeLogLine(0, title + u": "_s + FormatLogDateTime(QDateTime::currentDateTime()));
}

void TRunLog::writeLogLine(int indent, const QString &text)
{
    if (!m_file.isOpen())
        return;
    const QByteArray line = platform::encodeSystem(QString(QString(indent, u' ') + text)) + "\r\n";
    // A write error (disk full) ends logging for the run rather than the run.
    if (m_file.write(line) != line.size() || !m_file.flush())
        m_file.close();
}

void TRunLog::closeLog()
{
    if (!m_file.isOpen())
        return;
    writeLogLine(0, QString());
    writeLogLine(0, tx("Finished:") + u' ' + FormatLogDateTime(QDateTime::currentDateTime()));
    writeLogLine(0, QString());
    m_file.close();
}

QString FormatLogDateTime(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(when.time(), longTimeFormat(locale));
}

QString FormatElapsedTime(qint64 milliseconds)
{
    const qint64 ms = std::max<qint64>(0, milliseconds);
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    return u"%1%2%3,%4"_s.arg(minutes)
        .arg(timeSeparator(QLocale::system()))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace relayon
