#include "tasks/CopyTask.h"

#include <algorithm>

namespace relayon {

void CopyTask::newTask()
{
    TaskName.clear();
    VersionFile.clear();
    SetupFile.clear();
    Prefix.clear();
    ReportFile.clear();
    VersionLevel = 4;
    KeepVersion = 1;
    FtpServers.clear();
    AdditionalFiles.clear();
    TargetDirs.clear();
    FtpTargets.clear();
    HtmlPages.clear();
    Modified = false;
    clearTypedEdits();
}

bool CopyTask::isModified() const
{
    return Modified || std::any_of(m_typedEdits.begin(), m_typedEdits.end(), [](bool b) { return b; });
}

void CopyTask::setTypedEdit(TypedField field, bool edited)
{
    m_typedEdits[static_cast<size_t>(field)] = edited;
}

void CopyTask::clearTypedEdits()
{
    m_typedEdits.fill(false);
}

TFtpSettings *CopyTask::resolveServer(qint32 id)
{
    return const_cast<TFtpSettings *>(std::as_const(*this).resolveServer(id));
}

const TFtpSettings *CopyTask::resolveServer(qint32 id) const
{
    auto it = std::find_if(FtpServers.begin(), FtpServers.end(),
                           [id](const TFtpSettings &s) { return s.ID == id; });
    return it == FtpServers.end() ? nullptr : &*it;
}

qint32 CopyTask::newServerId() const
{
    if (FtpServers.empty() && FtpTargets.empty())
        return 0;
    qint32 largest = INT32_MIN;
    for (const TFtpSettings &s : FtpServers)
        largest = std::max(largest, s.ID);
    for (const FtpTargetEntry &t : FtpTargets)
        largest = std::max(largest, t.Target.serverId);
    // Saturate instead of wrapping into a negative ID that would drop targets.
    return largest == INT32_MAX ? INT32_MAX : largest + 1;
}

TFtpSettings &CopyTask::addServer()
{
    TFtpSettings server;
    server.ID = newServerId();
    FtpServers.push_back(server);
    return FtpServers.back();
}

} // namespace relayon
