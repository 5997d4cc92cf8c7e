#include "protocols/RemoteTargetFactory.h"

#include "sftp/SftpRemoteTarget.h"

#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

std::unique_ptr<TRemoteTarget> makeFtp(const TFtpParams &par, const TRemoteTargetHooks &hooks)
{
    TFtpTargetHooks ftp{hooks.interfaceWait, hooks.cancelled, hooks.askPassword, hooks.canAskPassword,
                        hooks.certificates, hooks.commLog,   hooks.typed};
    return std::make_unique<TFtpRemoteTarget>(par, std::move(ftp));
}

std::unique_ptr<TRemoteTarget> makeSftp(const TFtpParams &par, const TRemoteTargetHooks &hooks)
{
    TSftpTargetHooks sftp{hooks.interfaceWait, hooks.cancelled,      hooks.askPassword, hooks.trustHostKey,
                          hooks.canAskPassword, hooks.commLog, hooks.typed};
    return std::make_unique<TSftpRemoteTarget>(par, std::move(sftp));
}

struct TProtocolEntry {
    TServerProtocol protocol;
    QLatin1StringView kind; // the run report's name of its targets
    std::unique_ptr<TRemoteTarget> (*make)(const TFtpParams &, const TRemoteTargetHooks &);
};

// One line per protocol.
constexpr TProtocolEntry kProtocols[] = {
    {TServerProtocol::Ftp, "ftp"_L1, makeFtp},
    {TServerProtocol::Sftp, "sftp"_L1, makeSftp},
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
