// PASV and EPSV replies name where the data connection goes: the parsers
// must take any reply and give a real port or nothing.

#include "FuzzInput.h"

#include "ftp/wire/ControlConnection.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::ftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFtpReply reply;
    reply.code = 227;
    reply.lines = QString::fromLatin1(fuzz::bytesOf(data, size)).split(u'\n');
    if (const std::optional<TPassiveAddress> address = ParsePasvReply(reply)) {
        fuzz::require(address->port != 0);
        const QStringList parts = address->host.split(u'.');
        fuzz::require(parts.size() == 4);
        for (const QString &part : parts)
            fuzz::require(part.toUInt() <= 255);
    }
    if (const std::optional<quint16> port = ParseEpsvReply(reply))
        fuzz::require(*port != 0);
    return 0;
}
