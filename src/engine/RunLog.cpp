#include "engine/RunLog.h"

#include "ProgramVersion.h"
#include "base/FileNames.h"
#include "base/FileWriting.h"
#include "base/VisibleText.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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

// A text may hold a server's reply or a file name: its control characters
// are replaced, and each of its lines keeps the indent and the log's CR LF,
// so it can neither hide in the log nor end a line it does not own.
QString logLines(int indent, const QString &text)
{
    const QString prefix(indent, u' ');
    QString lines = VisibleText(text);
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\n', u"\r\n"_s + prefix);
    return prefix + lines;
}

} // namespace

TRunLog::~TRunLog()
{
    closeLog();
}

int TRunLog::openLog(const QString &logName, const QString &fallbackName, bool append)
{
    closeLog();
    m_name.clear();
    const QString wanted = logName.isEmpty() ? NewExt(fallbackName, u"log"_s) : logName;
    if (wanted.isEmpty())
        return 0;
    // A link of the user's own stays a link; one of another user's is refused.
    QString name;
    if (const int error = ResolveWrittenName(wanted, &name))
        return error;
    struct stat existing {};
    const bool isFile = ::lstat(QFile::encodeName(name).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // The log names servers, users and folders: a new one is its owner's
    // alone, an existing one keeps the mode it has.
    const mode_t mode = isFile ? existing.st_mode & 07777 : S_IRUSR | S_IWUSR;
    m_named = append && isFile;
    const QFileInfo info(name);
    m_transit = m_named ? QString() : info.path() + u"/."_s + info.fileName() + u".part"_s;
    TUniqueFd fd = m_named ? OpenForAppend(name, mode) : CreateNewFile(m_transit, mode);
    if (fd.isValid() && m_file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        fd.release();
        m_name = name;
        return 0;
    }
    const int error = errno;
    if (fd.isValid() && !m_named)
        ::unlink(QFile::encodeName(m_transit).constData());
    m_named = true;
    return error ? error : EIO;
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
    const QByteArray line = platform::encodeSystem(logLines(indent, text)) + "\r\n";
    // A write error (disk full) ends logging for the run rather than the run.
    if (!write(line) || !takeName())
        stopLogging();
}

// The file is unbuffered: one write per line, so that a kill at any moment
// leaves whole lines only.
bool TRunLog::write(const QByteArray &line)
{
    return m_file.write(line) == line.size() && m_file.flush();
}

// The replacement takes the log's name once it holds a line.
bool TRunLog::takeName()
{
    if (m_named)
        return true;
    // rename() replaces the name itself, never what a link there names.
    if (std::rename(QFile::encodeName(m_transit).constData(), QFile::encodeName(m_name).constData()) != 0)
        return false;
    m_named = true;
    return true;
}

void TRunLog::closeLog()
{
    if (!m_file.isOpen())
        return;
    writeLogLine(0, QString());
    writeLogLine(0, tx("Finished:") + u' ' + FormatLogDateTime(QDateTime::currentDateTime()));
    writeLogLine(0, QString());
    stopLogging();
}

void TRunLog::stopLogging()
{
    m_file.close();
    // A replacement that never got the log's name must not linger.
    if (!m_named)
        ::unlink(QFile::encodeName(m_transit).constData());
    m_named = true;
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
