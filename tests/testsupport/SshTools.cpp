#include "testsupport/SshTools.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test::ssh {

namespace {

constexpr int kStopTimeoutMs = 5000;
const QString kKeygen = u"ssh-keygen"_s;

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Every process below `root`, found through the parents /proc names.
QList<pid_t> DescendantsOf(pid_t root)
{
    QMultiHash<pid_t, pid_t> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = ReadFile(u"/proc/"_s + entry + u"/stat"_s);
        // The name in parentheses may hold blanks; the parent follows the state.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(pid_t(fields[1].toInt()), pid);
    }
    QList<pid_t> found;
    QList<pid_t> pending = {root};
    while (!pending.isEmpty()) {
        const QList<pid_t> direct = children.values(pending.takeLast());
        found += direct;
        pending += direct;
    }
    return found;
}

} // namespace

ToolResult RunTool(const QString &program, const QStringList &arguments, const QByteArray &input,
                   const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForStarted(timeoutMs))
        return {.ok = false, .missing = true, .output = p.errorString().toUtf8()};
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(kStopTimeoutMs);
        return {.output = program.toUtf8() + " did not end:\n" + p.readAll()};
    }
    return {.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            .exitCode = p.exitCode(),
            .output = p.readAll()};
}

QString ToolFailure(const QString &program, const ToolResult &result)
{
    return program + u" failed: "_s + QString::fromUtf8(result.output).trimmed();
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

QString CurrentUserName()
{
    const passwd *account = ::getpwuid(::geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString KeyTypeName(KeyType type)
{
    switch (type) {
    case KeyType::Ed25519:
        return u"ed25519"_s;
    case KeyType::Rsa:
        return u"rsa"_s;
    case KeyType::Ecdsa:
        return u"ecdsa"_s;
    }
    return u"ed25519"_s;
}

ToolResult MakeKey(const QString &path, KeyType type, const QByteArray &passphrase)
{
    QFile::remove(path);
    QFile::remove(path + u".pub"_s);
    return RunTool(kKeygen, {u"-q"_s, u"-t"_s, KeyTypeName(type), u"-N"_s, QString::fromUtf8(passphrase),
                             u"-C"_s, u"relayon-test"_s, u"-f"_s, path});
}

QString Fingerprint(const QString &publicKeyPath)
{
    const ToolResult listed = RunTool(kKeygen, {u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s, publicKeyPath});
    // "256 SHA256:... comment (ED25519)"
    const QString fingerprint = QString::fromUtf8(listed.output).section(u' ', 1, 1);
    return listed.ok && fingerprint.startsWith(u"SHA256:"_s) ? fingerprint : QString();
}

QString PublicKeyLine(const QString &publicKeyPath)
{
    const QStringList fields = QString::fromUtf8(ReadFile(publicKeyPath)).trimmed().split(u' ');
    return fields.size() >= 2 ? fields.mid(0, 2).join(u' ') : QString();
}

QByteArray RandomPassword()
{
    QByteArray bytes(18, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate());
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool Accepts(quint16 port)
{
    ScriptedFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    return probe.valid()
           && ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

// The whole tree is stopped first, so that nothing in it forks any more (a
// session going from its log-in to its work does), and then killed.
void KillTree(pid_t root)
{
    ::kill(root, SIGSTOP);
    QList<pid_t> tree = {root};
    for (bool grown = true; grown;) {
        grown = false;
        for (const pid_t pid : DescendantsOf(root)) {
            if (tree.contains(pid))
                continue;
            ::kill(pid, SIGSTOP);
            tree.append(pid);
            grown = true;
        }
    }
    for (const pid_t pid : std::as_const(tree))
        ::kill(pid, SIGKILL);
}

QString SystemUser()
{
    return u"relayon-sftp"_s;
}

bool EnsureSystemUser()
{
    const QString kSystemUser = SystemUser();
    if (::getpwnam(QFile::encodeName(kSystemUser).constData()))
        return true;
    RunTool(u"useradd"_s, {u"--system"_s, u"-M"_s, u"-d"_s, u"/"_s, u"-s"_s, u"/usr/sbin/nologin"_s,
                           kSystemUser});
    // Another test program may have made it in the meantime, so only the end counts.
    return ::getpwnam(QFile::encodeName(kSystemUser).constData()) != nullptr;
}

QString NssWrapperLibrary()
{
    for (const QString &folder : {u"/usr/lib/x86_64-linux-gnu"_s, u"/usr/lib/aarch64-linux-gnu"_s, u"/usr/lib"_s}) {
        const QString path = folder + u"/libnss_wrapper.so"_s;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QProcessEnvironment NssWrapperEnvironment(const QString &passwdPath, const QString &groupPath,
                                          QProcessEnvironment base)
{
    // The sanitizers' runtime of a test build must not reach into the tools.
    base.insert(u"LD_PRELOAD"_s, NssWrapperLibrary());
    base.insert(u"NSS_WRAPPER_PASSWD"_s, passwdPath);
    base.insert(u"NSS_WRAPPER_GROUP"_s, groupPath);
    return base;
}

} // namespace relayon::test::ssh

namespace relayon::test {

SshKnownHosts SshKnownHosts::make(const QString &host, quint16 port, const QString &key, const QString &caKey)
{
    const QString name = port == 22 ? host : u"[%1]:%2"_s.arg(host).arg(port);
    SshKnownHosts lines;
    lines.plain = name + u' ' + key;
    lines.revoked = u"@revoked "_s + lines.plain;
    lines.withoutPort = host + u' ' + key;
    if (!caKey.isEmpty())
        lines.certAuthority = u"@cert-authority "_s + name + u' ' + caKey;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"known_hosts"_s);
    if (dir.isValid() && WriteFile(file, lines.plain.toUtf8() + '\n', ssh::kPrivate)
        && ssh::RunTool(u"ssh-keygen"_s, {u"-q"_s, u"-H"_s, u"-f"_s, file}).ok)
        lines.hashed = QString::fromUtf8(ReadFile(file)).trimmed();
    return lines;
}

} // namespace relayon::test
