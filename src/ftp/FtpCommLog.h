#pragma once

#include "base/CommLog.h"

#include <QString>

namespace relayon {

// What the FTP client writes to a communication log: every line sent and
// received on the control connection, and the client's status and error
// lines. The login name and the password never reach it. Until it is given
// the run's log it writes to one of its own.
class TFtpCommLog {
public:
    TFtpCommLog() = default;
    TFtpCommLog(const TFtpCommLog &) = delete;
    TFtpCommLog &operator=(const TFtpCommLog &) = delete;

    // Writes to `log` from now on; it outlives this one.
    void useLog(TCommLog &log) { m_log = &log; }

    QString fileName() const { return m_log->fileName(); }
    bool setFileName(const QString &name, QString *error = nullptr) { return m_log->setFileName(name, error); }
    void setActive(bool active) { m_log->setActive(active); }
    bool isActive() const { return m_log->isActive(); }

    void sent(const QString &data);
    void received(const QString &data);
    void status(const QString &text) { m_log->status(text); }
    void error(const QString &text) { m_log->error(text); }

    // What the log writes for a sent line: commands that carry the login
    // name or the password show only the command word.
    static QString maskSecrets(const QString &data);

private:
    TCommLog m_own;
    TCommLog *m_log = &m_own;
};

} // namespace relayon
