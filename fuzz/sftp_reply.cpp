// Whatever an SFTP server sends: first the decoder alone on one packet's
// payload, then the client reading the same bytes from a pipe as the
// server's whole output (its VERSION and the replies to a few requests).
// Every packet must be decoded within its bytes or refused, and the client
// must end every request with a value.

#include "FuzzInput.h"

#include "sftp/wire/SftpWireClient.h"

#include <fcntl.h>
#include <unistd.h>

using namespace relayon;
using namespace relayon::sftp;

namespace {

// A pipe holds this much without a reader.
constexpr std::size_t kMaxPipeInput = 60000;

void decodeAlone(const QByteArray &payload)
{
    TSftpReply reply;
    QString why;
    if (DecodeReply(payload, reply, why)) {
        fuzz::require(reply.bytes.size() <= payload.size());
        fuzz::require(reply.names.size() <= payload.size() / 12);
    }
    TSftpVersion version;
    if (DecodeVersion(payload, version, why))
        fuzz::require(version.extensions.size() <= payload.size() / 8);
}

void runClient(const QByteArray &serverOutput)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    TUniqueFd readEnd(fds[0]);
    TUniqueFd writeEnd(fds[1]);
    if (::write(writeEnd.get(), serverOutput.constData(), size_t(serverOutput.size())) != serverOutput.size())
        return;
    writeEnd.close();
    TUniqueFd toServer(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    TSftpWireClient client(std::move(toServer), std::move(readEnd));
    client.settings().requestTimeoutMs = 1000;
    if (!client.start().ok())
        return;
    QString text;
    TSftpListing listing;
    TSftpAttrs attrs;
    client.realPath(QStringLiteral("."), text);
    client.stat(QStringLiteral("a"), attrs);
    client.list(QStringLiteral("/"), listing);
    for (const TSftpDirEntry &entry : listing.entries)
        fuzz::require(!entry.name.contains(u'/') && !entry.rawName.contains('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    decodeAlone(bytes);
    if (size <= kMaxPipeInput)
        runClient(bytes);
    return 0;
}
