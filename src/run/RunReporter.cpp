/*
 * Passes action and status messages to the host's display and to the log, at indent 2 for actions
 * and 4 for status lines; the error variants call markError first.
 */
#include "run/RunReporter.h"

#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

void TRunReporter::reportAction(const QString &text)
{
    m_host.setAction(text);
    // Lets the interface show the new text while the run keeps this thread busy.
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

void TRunReporter::reportCopyError(const QString &reason)
{
    reportErrorStatus(u"  ==> "_s + tx("Copy error") + u": "_s + reason);
}

void TRunReporter::writeErrorLine(const QString &text)
{
    markError();
    m_log.writeLogLine(2, text);
    m_host.logOnlyError(text);
}

void TRunReporter::errorBox(const QString &text)
{
    // Without m_waitPrompt the text is dropped and not logged either, so a caller that needs a
    // record must also report a status.
    if (m_waitPrompt)
        m_host.errorBox(text);
}

} // namespace relayon
