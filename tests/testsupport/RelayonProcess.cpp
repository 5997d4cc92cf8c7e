/*
 * Runs relayon and gpg as child processes, each with temporary folders of its own. RelayonProcess
 * builds the environment once, and run() is start() plus a wait that collects the exit code and
 * output. GpgHome makes its key in the constructor, passes its gpg calls through gpg(), and ends
 * the daemons before its folder goes away. Failures show as -1 or an empty key ID rather than as
 * exceptions.
 */
#include "testsupport/RelayonProcess.h"

#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

RelayonProcess::RelayonProcess(const QString &program)
    : m_program(program)
    , m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(u"HOME"_s, m_home.path());
    m_env.insert(u"XDG_CONFIG_HOME"_s, m_home.path() + u"/.config"_s);
    m_env.insert(u"LANG"_s, u"C.UTF-8"_s);
    // LANGUAGE and LC_ALL take precedence over LANG, so they would bring back the caller's
    // language.
    m_env.remove(u"LANGUAGE"_s);
    m_env.remove(u"LC_ALL"_s);
    m_env.remove(u"DISPLAY"_s);
    m_env.remove(u"WAYLAND_DISPLAY"_s);
    m_env.remove(u"QT_QPA_PLATFORM"_s);
}

std::unique_ptr<QProcess> RelayonProcess::start(const QStringList &arguments, const QString &workingDir) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(m_env);
    // A read from standard input meets its end at once instead of waiting for a terminal.
    p->setStandardInputFile(QProcess::nullDevice());
    if (!workingDir.isEmpty())
        p->setWorkingDirectory(workingDir);
    p->start(m_program, arguments);
    return p;
}

ProcessResult RelayonProcess::run(const QStringList &arguments, const QString &workingDir, int timeoutMs) const
{
    const std::unique_ptr<QProcess> started = start(arguments, workingDir);
    QProcess &p = *started;
    ProcessResult r;
    // Also false when the program could not be started; exitCode keeps its -1 in both cases.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = u"relayon did not finish in time"_s;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

GpgHome::GpgHome(const QString &passphrase) : m_passphrase(passphrase)
{
    if (gpg({u"--quick-generate-key"_s, u"Relayon Test <release@example.org>"_s, u"ed25519"_s, u"sign"_s,
             u"never"_s})
        != 0)
        return;
    QString listing;
    gpg({u"--list-secret-keys"_s, u"--with-colons"_s}, &listing);
    // Field 4, counted from 0, of a sec line is the key ID: "sec:u:255:22:ABCD:" gives ABCD.
    for (const QString &line : listing.split(u'\n'))
        if (line.startsWith(u"sec:"_s))
            m_keyId = line.section(u':', 4, 4);
    // Making the key taught the agent its passphrase; a run must meet a
    // protected key as a user's fresh session does.
    QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, m_dir.path(), u"--kill"_s, u"gpg-agent"_s});
}

GpgHome::~GpgHome()
{
    // Runs before m_dir is destroyed, so that no daemon is left using a deleted folder.
    QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, m_dir.path(), u"--kill"_s, u"all"_s});
}

int GpgHome::verify(const QString &signature, const QString &data) const
{
    return gpg({u"--verify"_s, signature, data});
}

int GpgHome::gpg(const QStringList &arguments, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Loopback makes gpg take the passphrase from the option instead of opening a prompt.
    p.start(u"gpg"_s, QStringList{u"--homedir"_s, m_dir.path(), u"--batch"_s, u"--passphrase"_s, m_passphrase,
                                  u"--pinentry-mode"_s, u"loopback"_s}
                          + arguments);
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace relayon::test
