#pragma once

#include <QFile>
#include <QString>

namespace relayon {

// The communication log of the FTP client: every line sent and received on
// the control connection, and the client's status and error lines. The
// login name and the password never reach it.
class TFtpCommLog {
public:
    TFtpCommLog();
    ~TFtpCommLog();
    TFtpCommLog(const TFtpCommLog &) = delete;
    TFtpCommLog &operator=(const TFtpCommLog &) = delete;

    // Empty until set; a log without a name is never opened.
    QString fileName() const { return m_fileName; }
    // Fails while the log is open, as moving an open log would split it.
    bool setFileName(const QString &name, QString *error = nullptr);

    // Opening appends an empty line and a separator of 46 "="; a new file
    // is made readable by its owner alone.
    void setActive(bool active);
    bool isActive() const { return m_file.isOpen(); }

    void sent(const QString &data);
    void received(const QString &data);
    void status(const QString &text);
    void error(const QString &text);

    // What the log writes for a sent line: commands that carry the login
    // name or the password show only the command word.
    static QString maskSecrets(const QString &data);

private:
    void write(const QString &kind, const QString &text);

    QString m_fileName;
    QFile m_file;
};

} // namespace relayon
