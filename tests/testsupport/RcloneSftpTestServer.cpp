#include "testsupport/RcloneSftpTestServer.h"
#include "testsupport/TestFiles.h"

#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kRclone = u"rclone"_s;
const QString kLogin = u"relayon"_s;

} // namespace

RcloneSftpTestServer::RcloneSftpTestServer(RcloneSftpServerOptions options)
    : SshServerFixture(options.passwordLogin)
    , m_options(options)
{
    start();
}

QString RcloneSftpTestServer::user() const
{
    return kLogin;
}

QString RcloneSftpTestServer::log() const
{
    return QString::fromUtf8(ReadFile(path(u"rclone.log"_s)));
}

void RcloneSftpTestServer::start()
{
    if (QStandardPaths::findExecutable(kRclone).isEmpty())
        return fail(u"rclone is missing (Debian package rclone)"_s, true);
    if (prepareFolders() && makeKeys())
        startOnFreePort(u"rclone serve sftp"_s, [this] { return launch(); });
}

bool RcloneSftpTestServer::makeKeys()
{
    const QString hostKey = path(u"host_key"_s);
    for (const auto &[key, type] : {std::pair{hostKey, m_options.hostKeyType},
                                    std::pair{clientKeyPath(), m_options.clientKeyType}}) {
        const ssh::ToolResult made = ssh::MakeKey(key, type);
        if (!made.ok) {
            fail(ssh::ToolFailure(u"ssh-keygen"_s, made), made.missing);
            return false;
        }
    }
    if (!WriteFile(path(u"authorized_keys"_s), ReadFile(clientKeyPath() + u".pub"_s), ssh::kPrivate)) {
        fail(u"cannot write the authorized keys in "_s + folder());
        return false;
    }
    QString crypted; // rclone takes the password itself, not a hash
    return makePassword(crypted) && takeHostKey(hostKey + u".pub"_s);
}

bool RcloneSftpTestServer::launch()
{
    QStringList arguments = {u"serve"_s, u"sftp"_s, u"/"_s,
                             u"--addr"_s, u"%1:%2"_s.arg(host()).arg(port()),
                             u"--key"_s, path(u"host_key"_s),
                             u"--authorized-keys"_s, path(u"authorized_keys"_s),
                             u"--vfs-cache-mode"_s, u"off"_s,
                             u"--config"_s, path(u"rclone.conf"_s),
                             u"--cache-dir"_s, path(u"cache"_s),
                             u"--log-level"_s, u"INFO"_s};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_options.passwordLogin) {
        arguments << u"--user"_s << kLogin;
        // rclone reads every flag from RCLONE_<FLAG> too: off the command line.
        environment.insert(u"RCLONE_PASS"_s, QString::fromUtf8(password()));
    }
    return launchAndWait(kRclone, arguments, environment, path(u"rclone.log"_s));
}

} // namespace relayon::test
