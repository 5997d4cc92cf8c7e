#include "testsupport/DropbearTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kDropbear = u"/usr/sbin/dropbear"_s;
const QString kDropbearKey = u"dropbearkey"_s;
// Built into dropbear; Debian's openssh-sftp-server links it to OpenSSH's.
const QString kSftpServer = u"/usr/lib/sftp-server"_s;
const QString kLogin = u"relayon-dropbear"_s;

QString DropbearKeyType(SshKeyType type)
{
    switch (type) {
    case SshKeyType::Ed25519:
        return u"ed25519"_s;
    case SshKeyType::Rsa:
        return u"rsa"_s;
    case SshKeyType::Ecdsa:
        return u"ecdsa"_s;
    }
    return u"ed25519"_s;
}

// The key line in what `dropbearkey -y` prints: "Public key portion is:",
// the line, "Fingerprint: ...".
QByteArray PublicKeyIn(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("ssh-") || line.startsWith("ecdsa-"))
            return line + '\n';
    return {};
}

} // namespace

DropbearTestServer::DropbearTestServer(DropbearServerOptions options)
    : SshServerFixture(options.passwordLogin)
    , m_options(options)
{
    start();
}

QString DropbearTestServer::user() const
{
    return kLogin;
}

QString DropbearTestServer::log() const
{
    return QString::fromUtf8(ReadFile(path(u"dropbear.log"_s)));
}

void DropbearTestServer::start()
{
    if (!QFileInfo(kDropbear).isExecutable())
        return fail(kDropbear + u" is missing (Debian package dropbear-bin)"_s, true);
    if (!QFileInfo(kSftpServer).isExecutable())
        return fail(kSftpServer + u" is missing (Debian package openssh-sftp-server)"_s, true);
    if (ssh::NssWrapperLibrary().isEmpty())
        return fail(u"nss_wrapper is missing (Debian package libnss-wrapper)"_s, true);
    if (prepareFolders() && makeHostKey() && prepareAccount())
        startOnFreePort(u"dropbear"_s, [this] { return launch(); });
}

bool DropbearTestServer::makeHostKey()
{
    const QString key = path(u"host_key"_s);
    ssh::ToolResult step = ssh::RunTool(kDropbearKey, {u"-t"_s, DropbearKeyType(m_options.hostKeyType), u"-f"_s, key});
    if (step.ok)
        step = ssh::RunTool(kDropbearKey, {u"-y"_s, u"-f"_s, key});
    if (!step.ok || !WriteFile(key + u".pub"_s, PublicKeyIn(step.output), ssh::kReadable)) {
        fail(ssh::ToolFailure(kDropbearKey, step), step.missing);
        return false;
    }
    return takeHostKey(key + u".pub"_s);
}

bool DropbearTestServer::prepareAccount()
{
    const ssh::ToolResult key = ssh::MakeKey(clientKeyPath(), m_options.clientKeyType);
    if (!key.ok) {
        fail(ssh::ToolFailure(u"ssh-keygen"_s, key), key.missing);
        return false;
    }
    if (!ssh::IsRoot())
        return writeAccount(::geteuid(), ::getegid());
    const passwd *account = ssh::EnsureSystemUser() ? ::getpwnam(QFile::encodeName(ssh::SystemUser()).constData())
                                                    : nullptr;
    if (!account) {
        fail(u"cannot make the system user "_s + ssh::SystemUser());
        return false;
    }
    return writeAccount(account->pw_uid, account->pw_gid);
}

// The account in nss_wrapper's passwd: uid, home, a shell (dropbear wants
// one listed in /etc/shells) and the password's hash; the home holds the
// authorized keys, and dropbear refuses them where others may write.
bool DropbearTestServer::writeAccount(uid_t uid, gid_t gid)
{
    QString crypted;
    if (!makePassword(crypted))
        return false;
    const QString home = path(u"home"_s);
    const QString authorized = home + u"/.ssh/authorized_keys"_s;
    const QByteArray users = u"root:x:0:0:root:/root:/bin/sh\n%1:%2:%3:%4:relayon test:%5:/bin/sh\n"_s
                                 .arg(kLogin, crypted).arg(uid).arg(gid).arg(home).toUtf8();
    const QByteArray groups = u"root:x:0:\nrelayon:x:%1:\n"_s.arg(gid).toUtf8();
    const bool written = QDir(folder()).mkpath(u"home/.ssh"_s)
                         && QFile::setPermissions(home + u"/.ssh"_s, ssh::kPrivate | QFileDevice::ExeOwner)
                         && WriteFile(path(u"passwd"_s), users, ssh::kReadable)
                         && WriteFile(path(u"group"_s), groups, ssh::kReadable)
                         && WriteFile(authorized, ReadFile(clientKeyPath() + u".pub"_s), ssh::kPrivate);
    if (!written) {
        fail(u"cannot write the account in "_s + folder());
        return false;
    }
    for (const QString &owned : QStringList{home, home + u"/.ssh"_s, authorized, dataDir()})
        if (::chown(QFile::encodeName(owned).constData(), uid, gid) != 0) {
            fail(u"cannot give "_s + owned + u" to the login"_s);
            return false;
        }
    return true;
}

bool DropbearTestServer::launch()
{
    // -w: no root logins; -j, -k: no port forwarding.
    QStringList arguments = {u"-F"_s, u"-E"_s, u"-p"_s, u"%1:%2"_s.arg(host()).arg(port()),
                             u"-r"_s, path(u"host_key"_s), u"-P"_s, path(u"dropbear.pid"_s),
                             u"-w"_s, u"-j"_s, u"-k"_s};
    if (!m_options.passwordLogin)
        arguments << u"-s"_s;
    return launchAndWait(kDropbear, arguments, ssh::NssWrapperEnvironment(path(u"passwd"_s), path(u"group"_s)),
                         path(u"dropbear.log"_s));
}

} // namespace relayon::test
