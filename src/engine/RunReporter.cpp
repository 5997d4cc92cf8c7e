#include "engine/RunReporter.h"

#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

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
    m_host.logLine(indent, text);
}

void TRunReporter::noteFailure(const QString &text)
{
    QString reason = text.trimmed();
    if (reason.startsWith(u"==>"_s))
        reason = reason.mid(3).trimmed();
    if (const QString word = tx("Error") + u": "_s; reason.startsWith(word))
        reason = reason.mid(word.size());
    noteReason(reason);
}

void TRunReporter::noteReason(const QString &reason)
{
    markError();
    m_failures << reason;
    m_host.failureNoted(reason);
}

void TRunReporter::reportErrorStatus(const QString &text)
{
    noteFailure(text);
    m_host.setErrorStatus(text);
    m_host.processEvents();
    m_log.writeLogLine(4, text);
}

void TRunReporter::reportErrorStatus(const QString &text, const QString &reason)
{
    noteReason(reason);
    m_host.setErrorStatus(text);
    m_host.processEvents();
    m_log.writeLogLine(4, text);
}

void TRunReporter::writeErrorLine(const QString &text)
{
    noteFailure(text);
    m_log.writeLogLine(2, text);
    m_host.logOnlyError(text);
}

void TRunReporter::writeErrorLine(const QString &text, const QString &reason)
{
    noteReason(reason);
    m_log.writeLogLine(2, text);
    m_host.logOnlyError(text);
}

void TRunReporter::errorBox(const QString &text)
{
    // The box records nothing; a caller that wants the failure counted must also report it.
    if (m_waitPrompt)
        m_host.errorBox(text);
}

} // namespace relayon
