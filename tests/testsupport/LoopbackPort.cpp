#include "testsupport/LoopbackPort.h"

#include "testsupport/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace relayon::test {

quint16 FreeLoopbackPort()
{
    ScriptedFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!probe.valid() || ::bind(probe.get(), reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::getsockname(probe.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace relayon::test
