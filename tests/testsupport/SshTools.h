#pragma once

#include "testsupport/ScriptedFtpServer.h"

#include <QByteArray>
#include <QFileDevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Small pieces the SSH server fixtures share: running OpenSSH's tools,
// files with given rights, free ports and stopping a server's process tree.
namespace relayon::test {

enum class SshKeyType { Ed25519, Rsa, Ecdsa };

// The lines a client's known_hosts may hold for one server key, in each
// form OpenSSH reads. The fixtures listen on other ports than 22, so ssh
// looks the server up as "[host]:port".
struct SshKnownHosts {
    QString plain;         // "[127.0.0.1]:PORT ssh-ed25519 AAAA..."
    QString hashed;        // the same, the name hashed by ssh-keygen -H: "|1|salt|hash ssh-ed25519 AAAA..."
    QString revoked;       // "@revoked [127.0.0.1]:PORT ssh-ed25519 AAAA...": ssh refuses the key
    QString withoutPort;   // "127.0.0.1 ssh-ed25519 AAAA...": vouches for port 22 only
    QString certAuthority; // "@cert-authority [127.0.0.1]:PORT <host CA key>"; empty when the server shows no certificate

    // Hosts lines for `host`:`port` and the key "type base64"; the hashed
    // one needs ssh-keygen. caKey: the public key ("type base64") of the CA
    // that signed the server's host certificate, if any.
    static SshKnownHosts make(const QString &host, quint16 port, const QString &key, const QString &caKey = {});
};

} // namespace relayon::test

namespace relayon::test::ssh {

using KeyType = SshKeyType;

struct ToolResult {
    bool ok = false;
    bool missing = false; // the program could not be started
    int exitCode = -1;
    QByteArray output;    // standard output and error
};

constexpr int kToolTimeoutMs = 30000;

// Runs `program` with `input` on its standard input, killed after `timeoutMs`.
ToolResult RunTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                   int timeoutMs = kToolTimeoutMs);
QString ToolFailure(const QString &program, const ToolResult &result);

bool IsRoot();
QString CurrentUserName();

QString KeyTypeName(KeyType type); // as ssh-keygen -t takes it
// A new key pair at `path` and `path`.pub, made by ssh-keygen.
ToolResult MakeKey(const QString &path, KeyType type, const QByteArray &passphrase = {});
// "SHA256:<base64>" of a public key file, as ssh-keygen -l -E sha256 shows it.
QString Fingerprint(const QString &publicKeyPath);
// "type base64" of a public key file, without the comment.
QString PublicKeyLine(const QString &publicKeyPath);

// Random printable bytes without ':' or a line end, which passwd files and
// chpasswd's input would take apart.
QByteArray RandomPassword();

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kReadable = kPrivate | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kTraversable =
    kReadable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Whether something accepts connections on 127.0.0.1:port.
bool Accepts(quint16 port);

// Stops `root` and every process below it, then kills them all: servers put
// each session in a session of its own, out of reach of a group kill.
void KillTree(pid_t root);

// The system user the servers run sessions as when the fixture is root
// (made when missing).
QString SystemUser();
bool EnsureSystemUser();

// nss_wrapper (Debian libnss-wrapper), which lets a program started with
// its environment see the accounts of a passwd file of our own: their home
// folders and passwords, without touching the system's.
QString NssWrapperLibrary(); // empty when missing
QProcessEnvironment NssWrapperEnvironment(const QString &passwdPath, const QString &groupPath,
                                          QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

} // namespace relayon::test::ssh
