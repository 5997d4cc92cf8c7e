#include "testsupport/SshClientHome.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

SshClientHome::SshClientHome()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return;
    }
    if (ssh::NssWrapperLibrary().isEmpty()) {
        m_error = u"nss_wrapper is missing (Debian package libnss-wrapper)"_s;
        m_unavailable = true;
        return;
    }
    const QString user = ssh::CurrentUserName();
    const QString uid = QString::number(::geteuid());
    const QString gid = QString::number(::getegid());
    const QByteArray passwd = u"%1:x:%2:%3:relayon test:%4:/bin/sh\n"_s.arg(user, uid, gid, path()).toUtf8();
    const QByteArray group = u"%1:x:%2:\n"_s.arg(user, gid).toUtf8();
    const auto privateDir = ssh::kPrivate | QFileDevice::ExeOwner;
    if (user.isEmpty() || !QDir(path()).mkpath(u".ssh"_s) || !QFile::setPermissions(path() + u"/.ssh"_s, privateDir)
        || !WriteFile(m_dir.filePath(u"passwd"_s), passwd, ssh::kReadable)
        || !WriteFile(m_dir.filePath(u"group"_s), group, ssh::kReadable)
        || !WriteFile(configPath(), {}, ssh::kPrivate) || !WriteFile(knownHostsPath(), {}, ssh::kPrivate))
        m_error = u"cannot write the client's home in "_s + m_dir.path();
}

QString SshClientHome::path() const
{
    return m_dir.filePath(u"home"_s);
}

QString SshClientHome::configPath() const
{
    return path() + u"/.ssh/config"_s;
}

QString SshClientHome::knownHostsPath() const
{
    return path() + u"/.ssh/known_hosts"_s;
}

bool SshClientHome::addHost(const SshHostEntry &entry)
{
    QStringList lines = {u"Host "_s + entry.alias, u"  HostName "_s + entry.hostName,
                         u"  Port %1"_s.arg(entry.port)};
    if (!entry.user.isEmpty())
        lines << u"  User "_s + entry.user;
    if (!entry.identityFile.isEmpty())
        lines << u"  IdentityFile "_s + entry.identityFile << u"  IdentitiesOnly yes"_s;
    if (!entry.proxyJump.isEmpty())
        lines << u"  ProxyJump "_s + entry.proxyJump;
    lines << u"  UserKnownHostsFile "_s + (entry.knownHostsFile.isEmpty() ? knownHostsPath() : entry.knownHostsFile)
          << u"  GlobalKnownHostsFile /dev/null"_s << u"  StrictHostKeyChecking yes"_s;
    for (const QString &option : entry.options)
        lines << u"  "_s + option;
    return append(configPath(), lines.join(u'\n') + u'\n');
}

bool SshClientHome::addServer(const QString &alias, const SshEndpoint &server, const QString &proxyJump)
{
    return addHost({.alias = alias, .hostName = server.host, .port = server.port, .user = server.user,
                    .identityFile = server.clientKeyPath, .proxyJump = proxyJump})
           && addKnownHost(server.knownHostsLine);
}

bool SshClientHome::addKnownHost(const QString &line)
{
    return append(knownHostsPath(), line + u'\n');
}

QProcessEnvironment SshClientHome::environment(QProcessEnvironment base) const
{
    base.remove(u"SSH_AUTH_SOCK"_s);
    base.insert(u"HOME"_s, path());
    // nss_wrapper is preloaded ahead of a sanitizer build's runtime, which
    // would refuse to start otherwise.
    const QString asan = base.value(u"ASAN_OPTIONS"_s);
    base.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);
    return ssh::NssWrapperEnvironment(m_dir.filePath(u"passwd"_s), m_dir.filePath(u"group"_s), base);
}

bool SshClientHome::append(const QString &path, const QString &text)
{
    QFile f(path);
    const QByteArray data = text.toUtf8();
    if (f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(data) == data.size() && f.flush())
        return true;
    m_error = u"cannot write "_s + path;
    return false;
}

SshClientResult RunSshClient(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment, const QByteArray &input, int timeoutMs)
{
    const ssh::ToolResult run = ssh::RunTool(program, arguments, input, environment, timeoutMs);
    return {.ok = run.ok, .exitCode = run.exitCode, .output = QString::fromUtf8(run.output)};
}

} // namespace relayon::test
