#include "engine/TargetSink.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

void TTargetSink::unreachable(const QString &heading, const QString &reason)
{
    m_reporter.noteReason(reason);
    m_reporter.host().setErrorStatus(u"==> "_s + heading);
    m_reporter.errorBox(heading);
    m_reporter.writeLogLine(2, heading);
}

} // namespace relayon
