#include "run/RunReporter.h"

namespace relayon {

void TRunReporter::reportAction(const QString &text)
{
    m_host.setAction(text);
    m_host.processEvents();
    m_log.writeLogLine(2, text);
}

void TRunReporter::reportStatus(const QString &text)
{
    m_host.setStatus(text);
    m_host.processEvents();
    m_log.writeLogLine(4, text);
}

void TRunReporter::writeLogLine(int indent, const QString &text)
{
    m_log.writeLogLine(indent, text);
}

void TRunReporter::reportErrorStatus(const QString &text)
{
    markError();
    reportStatus(text);
}

void TRunReporter::writeErrorLine(const QString &text)
{
    markError();
    m_log.writeLogLine(2, text);
    m_host.logOnlyError(text);
}

void TRunReporter::errorBox(const QString &text)
{
    if (m_waitPrompt)
        m_host.errorBox(text);
}

} // namespace relayon
