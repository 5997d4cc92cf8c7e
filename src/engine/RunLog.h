#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace relayon {

// The log of a run: plain text in the system's code page, CR LF line ends,
// each line handed to the system in one write, so it is complete up to the
// last step even when the program dies, and never ends in a cut line. A log
// that cannot be opened switches logging off; the run goes on without it.
class TRunLog {
public:
    TRunLog() = default;
    TRunLog(const TRunLog &) = delete;
    TRunLog &operator=(const TRunLog &) = delete;
    ~TRunLog();

    // `logName` is the task's log; when empty, `fallbackName` (the settings
    // file with extension log) is used. A symbolic link of the user's own at
    // the name stays a link; one of another user's is never written through
    // (ErrnoForeignLink). Returns 0 or the errno value; logging is off then.
    int openLog(const QString &logName, const QString &fallbackName, bool append);
    void writeLogHeader(const QString &title);
    void writeLogLine(int indent, const QString &text);
    void closeLog();

    bool logOn() const { return m_file.isOpen(); }
    QString fileName() const { return m_name; }

private:
    bool write(const QByteArray &line);
    bool takeName();
    void stopLogging();

    QFile m_file;
    QString m_name;
    QString m_transit; // the hidden name of a replacement until it is named
    // A replaced log is written under a hidden name until its first line
    // is there: a run killed before that leaves the old log, not an empty one.
    bool m_named = true;
};

// Short date and long time of the user's regional settings; the time is
// left out at exactly midnight.
QString FormatLogDateTime(const QDateTime &when);

// "n:ss,zzz": minutes (restarting after 59), the regional time separator,
// two-digit seconds, a comma and milliseconds.
QString FormatElapsedTime(qint64 milliseconds);

} // namespace relayon
