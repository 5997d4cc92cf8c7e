#pragma once

#include "engine/RunHost.h"
#include "engine/RunLog.h"

#include <QString>
#include <QStringList>

namespace relayon {

// The two channels of a run: the front end and the log. Steps report
// through it, and it remembers whether any error was reported, so an
// unattended run can tell a complete release from a partial one.
class TRunReporter {
public:
    TRunReporter(TRunHost &host, bool waitPrompt)
        : m_host(host), m_waitPrompt(waitPrompt)
    {
    }

    TRunHost &host() { return m_host; }
    TRunLog &log() { return m_log; }
    bool waitPrompt() const { return m_waitPrompt; }

    // The current step: the front end's action, the log at indent 2.
    void reportAction(const QString &text);
    // A detail: a new status line of the front end, the log at indent 4.
    void reportStatus(const QString &text);
    void writeLogLine(int indent, const QString &text);

    // A status line that reports a failure.
    void reportErrorStatus(const QString &text);
    // The same with the reason the run's failures list for it.
    void reportErrorStatus(const QString &text, const QString &reason);
    // A log line at indent 2 that reports a failure.
    void writeErrorLine(const QString &text);
    // The same with the reason the run's failures list for it.
    void writeErrorLine(const QString &text, const QString &reason);
    // An error box, only when the run may stop at one.
    void errorBox(const QString &text);

    void markError() { m_errorReported = true; }
    bool errorReported() const { return m_errorReported; }
    // Every failure of the run so far, in order, as the report lists them.
    const QStringList &failures() const { return m_failures; }

    // Marks an error and adds the text to the run's failures without the
    // arrow and the word that mark it in the log, leaving showing it to
    // the caller.
    void noteFailure(const QString &text);
    // Marks an error and adds `reason` to the run's failures as it is,
    // leaving showing it to the caller.
    void noteReason(const QString &reason);

private:
    TRunHost &m_host;
    TRunLog m_log;
    bool m_waitPrompt;
    bool m_errorReported = false;
    QStringList m_failures;
};

} // namespace relayon
