#include "testsupport/ProftpdSftpTestServer.h"

#include "testsupport/FtpTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kLogin = u"relayon"_s;

QString Binary()
{
    return FtpTestServer::proftpdDir() + u"/usr/sbin/proftpd"_s;
}

QString Modules()
{
    return FtpTestServer::proftpdDir() + u"/usr/lib/proftpd"_s;
}

QString AccountName(uid_t uid)
{
    const passwd *account = ::getpwuid(uid);
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString GroupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

} // namespace

ProftpdSftpTestServer::ProftpdSftpTestServer(ProftpdSftpServerOptions options)
    : SshServerFixture(options.passwordLogin)
    , m_options(options)
{
    start();
}

QString ProftpdSftpTestServer::user() const
{
    return kLogin;
}

QString ProftpdSftpTestServer::log() const
{
    return QString::fromUtf8(ReadFile(path(u"proftpd.out"_s)) + ReadFile(path(u"proftpd.log"_s)));
}

void ProftpdSftpTestServer::start()
{
    if (!QFileInfo(Binary()).isExecutable() || !QFileInfo::exists(Modules() + u"/mod_sftp.so"_s))
        return fail(u"ProFTPD with mod_sftp is not unpacked in %1 (make deps, or tests/servers/fetch_proftpd.sh %1)"_s
                        .arg(FtpTestServer::proftpdDir()),
                    true);
    if (prepareFolders() && prepareAccount() && makeKeys())
        startOnFreePort(u"ProFTPD"_s, [this] { return launch(); });
}

bool ProftpdSftpTestServer::prepareAccount()
{
    m_uid = ::geteuid();
    m_gid = ::getegid();
    if (ssh::IsRoot()) {
        const passwd *account = ssh::EnsureSystemUser()
                                    ? ::getpwnam(QFile::encodeName(ssh::SystemUser()).constData())
                                    : nullptr;
        if (!account || ::chown(QFile::encodeName(dataDir()).constData(), account->pw_uid, account->pw_gid) != 0) {
            fail(u"cannot give "_s + dataDir() + u" to "_s + ssh::SystemUser());
            return false;
        }
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
    }
    QString crypted;
    if (!makePassword(crypted))
        return false;
    const QByteArray users = u"%1:%2:%3:%4::%5:/bin/false\n"_s.arg(kLogin, crypted).arg(m_uid).arg(m_gid)
                                 .arg(dataDir()).toUtf8();
    const QByteArray groups = u"relayon:x:%1:\n"_s.arg(m_gid).toUtf8();
    // ProFTPD refuses password files that others can read.
    if (!WriteFile(path(u"passwd"_s), users, ssh::kPrivate)
        || !WriteFile(path(u"group"_s), groups, ssh::kPrivate)) {
        fail(u"cannot write the password file in "_s + folder());
        return false;
    }
    return true;
}

bool ProftpdSftpTestServer::makeKeys()
{
    const QString hostKey = path(u"host_key"_s);
    // mod_sftp reads RSA and ECDSA keys as PEM, Ed25519 ones in OpenSSH's format.
    QStringList keygen = {u"-q"_s, u"-t"_s, ssh::KeyTypeName(m_options.hostKeyType), u"-N"_s, u""_s,
                          u"-C"_s, u"relayon-test"_s, u"-f"_s, hostKey};
    if (m_options.hostKeyType != SshKeyType::Ed25519)
        keygen << u"-m"_s << u"PEM"_s;
    ssh::ToolResult step = ssh::RunTool(u"ssh-keygen"_s, keygen);
    if (step.ok)
        step = ssh::MakeKey(clientKeyPath(), m_options.clientKeyType);
    // and the authorized keys in the RFC 4716 form.
    if (step.ok)
        step = ssh::RunTool(u"ssh-keygen"_s, {u"-e"_s, u"-f"_s, clientKeyPath() + u".pub"_s});
    if (!step.ok || !WriteFile(path(u"authorized_keys"_s), step.output, ssh::kReadable)) {
        fail(ssh::ToolFailure(u"ssh-keygen"_s, step), step.missing);
        return false;
    }
    return takeHostKey(hostKey + u".pub"_s);
}

bool ProftpdSftpTestServer::writeConfig() const
{
    const QString log = path(u"proftpd.log"_s);
    const QStringList lines = {
        u"ServerType standalone"_s,
        u"ServerName \"Relayon test SFTP server\""_s,
        u"SocketBindTight on"_s,
        u"DefaultAddress "_s + host(),
        u"UseIPv6 off"_s,
        u"Port %1"_s.arg(port()),
        u"PidFile "_s + path(u"proftpd.pid"_s),
        u"ScoreboardFile "_s + path(u"proftpd.scoreboard"_s),
        u"DelayTable none"_s,
        // Its own control socket, so that servers of tests running side by
        // side do not meet there.
        u"ControlsEngine off"_s,
        u"ControlsSocket "_s + path(u"proftpd.sock"_s),
        u"WtmpLog off"_s,
        u"UseReverseDNS off"_s,
        u"TransferLog none"_s,
        u"SystemLog "_s + log,
        u"AuthOrder mod_auth_file.c"_s,
        u"AuthUserFile "_s + path(u"passwd"_s),
        u"AuthGroupFile "_s + path(u"group"_s),
        u"RequireValidShell off"_s,
        u"UseFtpUsers off"_s,
        u"AllowOverwrite on"_s,
        u"Umask 022"_s,
        u"MaxLoginAttempts 100"_s,
        u"User "_s + AccountName(m_uid),
        u"Group "_s + GroupName(m_gid),
        u"ModulePath "_s + Modules(),
        u"LoadModule mod_sftp.c"_s,
        u"SFTPEngine on"_s,
        u"SFTPLog "_s + log,
        u"SFTPHostKey "_s + path(u"host_key"_s),
        u"SFTPAuthorizedUserKeys file:"_s + path(u"authorized_keys"_s),
        u"SFTPAuthMethods publickey"_s + (m_options.passwordLogin ? u" password"_s : QString()),
    };
    return WriteFile(path(u"proftpd.conf"_s), lines.join(u'\n').toUtf8() + '\n', ssh::kPrivate);
}

// The libraries of the unpacked packages this machine lacks.
QProcessEnvironment ProftpdSftpTestServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList libraries;
    for (const QString &base : {u"/usr/lib"_s, u"/lib"_s}) {
        const QDir dir(FtpTestServer::proftpdDir() + base);
        for (const QString &multiarch : dir.entryList({u"*-linux-gnu"_s}, QDir::Dirs))
            libraries << dir.filePath(multiarch);
    }
    if (env.contains(u"LD_LIBRARY_PATH"_s))
        libraries << env.value(u"LD_LIBRARY_PATH"_s);
    env.insert(u"LD_LIBRARY_PATH"_s, libraries.join(u':'));
    // The sanitizers of a test build must not reach into the server.
    env.remove(u"LD_PRELOAD"_s);
    return env;
}

bool ProftpdSftpTestServer::launch()
{
    if (!writeConfig()) {
        fail(u"cannot write the configuration in "_s + folder());
        return false;
    }
    // SystemLog is written afresh too: each attempt's messages alone.
    QFile::remove(path(u"proftpd.log"_s));
    return launchAndWait(Binary(), {u"--nodaemon"_s, u"--config"_s, path(u"proftpd.conf"_s)}, environment(),
                         path(u"proftpd.out"_s));
}

} // namespace relayon::test
