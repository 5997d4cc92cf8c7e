#pragma once

#include <QFile>
#include <QString>

namespace relayon {

// The communication log of a run's publishing: what was said with the
// servers, one stamped line per entry, whatever the protocol. The front end
// keeps it for as long as it lives, so that runs append to one open file.
// Protocols mask their secrets before a line reaches it.
class TCommLog {
public:
    TCommLog() = default;
    ~TCommLog() { setActive(false); }
    TCommLog(const TCommLog &) = delete;
    TCommLog &operator=(const TCommLog &) = delete;

    // Empty until set; a log without a name is never opened.
    QString fileName() const { return m_fileName; }
    // Fails while the log is open, as moving an open log would split it.
    bool setFileName(const QString &name, QString *error = nullptr);

    // Opening appends an empty line and a separator of 46 "="; a new file
    // is made readable by its owner alone.
    void setActive(bool active);
    bool isActive() const { return m_file.isOpen(); }

    // One entry: `kind` is a word of four letters ("Sent", "Recv", "Stat").
    void write(const QString &kind, const QString &text);
    void status(const QString &text) { write(QStringLiteral("Stat"), text); }
    void error(const QString &text) { write(QStringLiteral("Stat"), QStringLiteral("*** ") + text); }

private:
    QString m_fileName;
    QFile m_file;
};

} // namespace relayon
