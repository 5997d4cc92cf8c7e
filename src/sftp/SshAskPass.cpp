#include "sftp/SshAskPass.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr qsizetype kMaxRequest = 16384;
constexpr int kRequestTimeoutMs = 5000;
constexpr char kAnswered = '1';
constexpr char kDeclined = '0';

bool FillAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads until the peer shuts its side, or `limit` bytes, or the time is up.
QByteArray ReadToEnd(int fd, qsizetype limit, int timeoutMs)
{
    QByteArray data;
    char buffer[4096];
    while (data.size() <= limit) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            return data;
        data.append(buffer, n);
    }
    return {};
}

TAskPassKind KindOf(const char *prompt)
{
    if (prompt && std::strcmp(prompt, "confirm") == 0)
        return TAskPassKind::Confirm;
    if (prompt && std::strcmp(prompt, "none") == 0)
        return TAskPassKind::Notice;
    return TAskPassKind::Secret;
}

char KindLetter(TAskPassKind kind)
{
    switch (kind) {
    case TAskPassKind::Confirm:
        return 'C';
    case TAskPassKind::Notice:
        return 'N';
    case TAskPassKind::Secret:
        break;
    }
    return 'S';
}

QByteArray NewToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate());
    return bytes.toHex();
}

} // namespace

bool IsAskPassInvocation()
{
    return std::getenv(kAskPassSocketVariable) != nullptr && std::getenv(kAskPassTokenVariable) != nullptr;
}

int RunAskPass(int argc, char *argv[])
{
    const char *socketPath = std::getenv(kAskPassSocketVariable);
    const char *token = std::getenv(kAskPassTokenVariable);
    sockaddr_un address;
    if (!socketPath || !token || !FillAddress(QByteArray(socketPath), address))
        return 1;
    TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid() || ::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 1;
    const QByteArray request = QByteArray(token) + '\n' + KindLetter(KindOf(std::getenv("SSH_ASKPASS_PROMPT")))
                               + '\n' + QByteArray(argc > 1 ? argv[1] : "");
    if (!WriteAll(fd.get(), request.constData(), size_t(request.size())) || ::shutdown(fd.get(), SHUT_WR) != 0)
        return 1;
    // The user may take a while to type it.
    QByteArray reply = ReadToEnd(fd.get(), kMaxRequest, -1);
    const bool answered = reply.startsWith(kAnswered);
    if (answered) {
        reply.append('\n');
        std::fwrite(reply.constData() + 1, 1, size_t(reply.size() - 1), stdout);
        std::fflush(stdout);
    }
    OPENSSL_cleanse(reply.data(), size_t(reply.size()));
    return answered ? 0 : 1;
}

TAskPassServer::TAskPassServer(const QString &socketPath)
    : m_path(socketPath), m_token(NewToken())
{
    sockaddr_un address;
    if (!FillAddress(QFile::encodeName(socketPath), address)) {
        m_error = u"the socket path is too long: "_s + socketPath;
        return;
    }
    TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.isValid() || ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd.get(), 4) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_listener = std::move(fd);
}

void TAskPassServer::serveOne(const THandler &handler)
{
    TUniqueFd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.isValid())
        return;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || credentials.uid != ::geteuid())
        return;
    const QByteArray request = ReadToEnd(peer.get(), kMaxRequest, kRequestTimeoutMs);
    const qsizetype tokenEnd = request.indexOf('\n');
    const qsizetype kindEnd = request.indexOf('\n', tokenEnd + 1);
    if (tokenEnd != m_token.size() || kindEnd != tokenEnd + 2
        || CRYPTO_memcmp(request.constData(), m_token.constData(), size_t(m_token.size())) != 0)
        return;
    const char letter = request.at(tokenEnd + 1);
    const TAskPassKind kind = letter == 'C' ? TAskPassKind::Confirm
                              : letter == 'N' ? TAskPassKind::Notice
                                              : TAskPassKind::Secret;
    std::optional<QByteArray> answer = handler(kind, QString::fromUtf8(request.mid(kindEnd + 1)).trimmed());
    QByteArray reply = answer ? kAnswered + *answer : QByteArray(1, kDeclined);
    WriteAll(peer.get(), reply.constData(), size_t(reply.size()));
    OPENSSL_cleanse(reply.data(), size_t(reply.size()));
    if (answer)
        OPENSSL_cleanse(answer->data(), size_t(answer->size()));
}

} // namespace relayon::sftp
