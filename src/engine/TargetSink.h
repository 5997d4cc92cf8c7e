#pragma once

#include "engine/RunReporter.h"

#include <QString>

namespace relayon {

// Where the job that publishes to one target tells what it does: the run's
// front end and log, on behalf of the target it is made for. The job keeps
// its result itself; the sink only carries what is shown.
class TTargetSink {
public:
    TTargetSink(TRunReporter &reporter, QString target) : m_reporter(reporter), m_target(std::move(target)) {}

    // The target the events are of, as the summary names it.
    const QString &target() const { return m_target; }

    void action(const QString &text) { m_reporter.reportAction(text); }
    void status(const QString &text) { m_reporter.reportStatus(text); }
    void logLine(int indent, const QString &text) { m_reporter.writeLogLine(indent, text); }
    // A status line that reports a failure of the target; `reason` is
    // how the run's failures list it.
    void failureStatus(const QString &line, const QString &reason) { m_reporter.reportErrorStatus(line, reason); }
    // The target could not be reached: the heading goes to the status
    // line, an error box and the log; `reason` is how the run lists it.
    void unreachable(const QString &heading, const QString &reason);
    void progress(qint64 done, qint64 total) { m_reporter.host().setProgress(done, total); }
    // The front end turns to the server's address and folder.
    void showServer(const QString &url) { m_reporter.host().setTarget(url); }
    void showFolder(const QString &folder) { m_reporter.host().setDirectory(folder); }

    // Lets the front end handle what is pending; true once the user cancelled.
    bool processEvents()
    {
        m_reporter.host().processEvents();
        return cancelled();
    }
    bool cancelled() const { return m_reporter.host().stopped(); }

private:
    TRunReporter &m_reporter;
    QString m_target;
};

} // namespace relayon
