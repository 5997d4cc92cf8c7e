#include "protocols/RemoteTargetFactory.h"

#include "ftp/FtpRemoteTarget.h"
#include "sftp/SftpRemoteTarget.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

template <typename Target>
std::unique_ptr<TRemoteTarget> make(const TFtpParams &par, const TRemoteTargetHooks &hooks)
{
    return std::make_unique<Target>(par, hooks);
}

struct TProtocolEntry {
    TServerProtocol protocol;
    QLatin1StringView kind; // the run report's name of its targets
    std::unique_ptr<TRemoteTarget> (*make)(const TFtpParams &, const TRemoteTargetHooks &);
};

// One line per protocol.
constexpr TProtocolEntry kProtocols[] = {
    {TServerProtocol::Ftp, "ftp"_L1, make<TFtpRemoteTarget>},
    {TServerProtocol::Sftp, "sftp"_L1, make<TSftpRemoteTarget>},
};

const TProtocolEntry *entryOf(TServerProtocol protocol)
{
    for (const TProtocolEntry &entry : kProtocols) {
        if (entry.protocol == protocol)
            return &entry;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TRemoteTarget> MakeRemoteTarget(const TFtpParams &par, const TRemoteTargetHooks &hooks)
{
    const TProtocolEntry *entry = entryOf(par.Protocol);
    return entry ? entry->make(par, hooks) : nullptr;
}

QString RemoteTargetKind(const TFtpParams &par)
{
    const TProtocolEntry *entry = entryOf(par.Protocol);
    return entry ? QString(entry->kind) : QString();
}

} // namespace relayon
