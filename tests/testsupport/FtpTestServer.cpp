#include "testsupport/FtpTestServer.h"
#include "testsupport/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kPython = u"/usr/bin/python3"_s; // Debian's modules belong to this interpreter
const QString kUser = u"relayon"_s;
const QString kPassword = u"s3cret-pass"_s;
const QString kAnonymousPassword = u"relayon@example.org"_s;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;

QString serverScript(FtpServerKind kind)
{
    QString name = u"pyftpd_server.py"_s;
    if (kind == FtpServerKind::Vsftpd)
        name = u"vsftpd_server.py"_s;
    else if (kind == FtpServerKind::ProFtpd)
        name = u"proftpd_server.py"_s;
    return QStringLiteral(RELAYON_TESTS_DIR) + u"/servers/"_s + name;
}

QString tlsName(FtpServerTls tls)
{
    switch (tls) {
    case FtpServerTls::None:
        return u"none"_s;
    case FtpServerTls::Explicit:
        return u"explicit"_s;
    case FtpServerTls::Implicit:
        return u"implicit"_s;
    }
    return u"none"_s;
}

QString tlsVersionName(FtpServerTlsVersion version)
{
    switch (version) {
    case FtpServerTlsVersion::Any:
        return u"any"_s;
    case FtpServerTlsVersion::Tls12:
        return u"1.2"_s;
    case FtpServerTlsVersion::Tls13:
        return u"1.3"_s;
    }
    return u"any"_s;
}

} // namespace

bool FtpServerFaults::any() const
{
    return dropControlAfterBytes >= 0 || data425Count > 0 || !delayReplyCommand.isEmpty() || refuseLogin
           || !failReplies.isEmpty() || quotaBytes >= 0 || !replyText.isEmpty();
}

FtpTestServer::FtpTestServer(FtpServerOptions options)
    : m_options(std::move(options))
{
    start();
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

bool FtpTestServer::mustStart()
{
    const QString ci = qEnvironmentVariable("CI").toLower();
    return !ci.isEmpty() && ci != u"false"_s && ci != u"0"_s;
}

QString FtpTestServer::proftpdDir()
{
    const QString configured = qEnvironmentVariable("RELAYON_PROFTPD_DIR");
    return configured.isEmpty() ? QStringLiteral(RELAYON_TESTS_DIR) + u"/../build/fixtures/proftpd"_s : configured;
}

bool FtpTestServer::isRunning() const
{
    // A live process is not enough: the port stays 0 until the READY line has been read, and
    // fail() sets it back to 0 even if the process is still there.
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString FtpTestServer::host() const
{
    return m_options.ipv6 ? u"::1"_s : u"127.0.0.1"_s;
}

QString FtpTestServer::user() const
{
    return m_options.kind == FtpServerKind::Vsftpd ? u"anonymous"_s : kUser;
}

QString FtpTestServer::password() const
{
    return m_options.kind == FtpServerKind::Vsftpd ? kAnonymousPassword : kPassword;
}

QString FtpTestServer::rootDir() const
{
    return m_dir.filePath(u"root/pub"_s);
}

const TestPki &FtpTestServer::pki() const
{
    return m_options.pki ? *m_options.pki : TestPki::shared();
}

QString FtpTestServer::log() const
{
    QString text = ReadText(m_dir.filePath(u"server.log"_s));
    const QString protocol = ReadText(m_dir.filePath(u"protocol.log"_s));
    if (!protocol.isEmpty())
        text += u"--- protocol log ---\n"_s + protocol;
    return text;
}

void FtpTestServer::fail(const QString &message, bool unavailable)
{
    m_error = message;
    m_unavailable = unavailable;
    m_port = 0;
}

void FtpTestServer::start()
{
    if (!m_dir.isValid())
        return fail(u"no temporary folder: "_s + m_dir.errorString());
    if (m_options.kind != FtpServerKind::PyFtpd
        && (m_options.faults.any() || !m_options.disabledCommands.isEmpty() || !m_options.hiddenCommands.isEmpty()
            || !m_options.digestCommands.isEmpty() || m_options.noRenameRight))
        return fail(u"faults, disabled, hidden and digest commands and a user without rename rights need the "
                    u"pyftpdlib server"_s);
    if (m_options.tls != FtpServerTls::None && !pki().isValid())
        return fail(u"no test certificates: "_s + pki().errorString(), pki().isOpensslMissing());
    if (!QFileInfo(kPython).isExecutable())
        return fail(kPython + u" is missing (Debian package python3)"_s, true);
    if (!QDir(m_dir.path()).mkpath(u"root/pub"_s))
        return fail(u"cannot make the server's folder in "_s + m_dir.path());

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(kPython);
    m_process->setArguments(arguments());
    m_process->setStandardErrorFile(m_dir.filePath(u"server.log"_s));
    // A group of its own, so that stop() reaches everything the server forks.
    m_process->setChildProcessModifier([] { ::setsid(); });
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return fail(kPython + u" cannot be started: "_s + m_process->errorString(), true);
    waitUntilReady();
}

QStringList FtpTestServer::arguments() const
{
    QStringList args = {serverScript(m_options.kind),
                        u"--root"_s,
                        m_dir.filePath(u"root"_s),
                        u"--host"_s,
                        host(),
                        u"--port"_s,
                        u"0"_s,
                        u"--exit-on-stdin-eof"_s};
    if (m_options.kind == FtpServerKind::Vsftpd) {
        args << u"--workdir"_s << m_dir.filePath(u"work"_s) << u"--log"_s << m_dir.filePath(u"protocol.log"_s);
    } else if (m_options.kind == FtpServerKind::ProFtpd) {
        args << u"--proftpd-dir"_s << proftpdDir() << u"--user"_s << kUser << u"--password"_s << kPassword
             << u"--workdir"_s << m_dir.filePath(u"work"_s) << u"--log"_s << m_dir.filePath(u"protocol.log"_s);
    } else {
        args << u"--user"_s << kUser << u"--password"_s << kPassword << u"--verbose"_s;
        if (m_options.anonymous)
            args << u"--anonymous"_s;
        for (const QString &command : m_options.disabledCommands)
            args << u"--disable"_s << command;
        for (const QString &command : m_options.hiddenCommands)
            args << u"--hide"_s << command;
        for (const QString &command : m_options.digestCommands)
            args << u"--digest"_s << command;
        if (m_options.noRenameRight)
            args << u"--no-rename"_s;
        args << faultArguments();
    }
    return args + tlsArguments();
}

QStringList FtpTestServer::tlsArguments() const
{
    if (m_options.tls == FtpServerTls::None)
        return {};
    const TestPki &p = pki();
    TestCertificate shown = p.server();
    if (m_options.certificate == FtpServerCertificate::Untrusted)
        shown = p.untrustedServer();
    else if (m_options.certificate == FtpServerCertificate::WrongName)
        shown = p.wrongNameServer();
    QStringList args = {u"--tls"_s, tlsName(m_options.tls), u"--tls-version"_s, tlsVersionName(m_options.tlsVersion),
                        u"--cert"_s, shown.cert, u"--key"_s, shown.key, u"--ca"_s, p.caCert()};
    if (m_options.requireClientCert)
        args << u"--require-client-cert"_s;
    return args;
}

QStringList FtpTestServer::faultArguments() const
{
    const FtpServerFaults &f = m_options.faults;
    QStringList args;
    if (f.dropControlAfterBytes >= 0)
        args << u"--drop-control-after-bytes"_s << QString::number(f.dropControlAfterBytes);
    if (f.data425Count > 0)
        args << u"--data-425-count"_s << QString::number(f.data425Count);
    if (!f.delayReplyCommand.isEmpty())
        args << u"--delay-reply"_s << f.delayReplyCommand + u':' + QString::number(f.delayReplySeconds);
    if (f.refuseLogin)
        args << u"--refuse-login"_s;
    for (const QString &failure : f.failReplies)
        args << u"--fail-reply"_s << failure;
    if (f.quotaBytes >= 0)
        args << u"--quota-bytes"_s << QString::number(f.quotaBytes);
    if (!f.replyText.isEmpty())
        args << u"--reply-text"_s << f.replyText;
    return args;
}

// The scripts print "READY <port> [<remote folder>]" once they listen, or
// "UNAVAILABLE <reason>" and exit 3 when this machine lacks something.
bool FtpTestServer::waitUntilReady()
{
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (true) {
        // Taken before reading, so the lines of a server that just ended are read too.
        const bool running = m_process->state() == QProcess::Running;
        while (m_process->canReadLine()) {
            if (takeStatusLine(QString::fromUtf8(m_process->readLine()).trimmed()))
                return m_port != 0;
        }
        if (!running) {
            fail(u"the FTP server stopped before it was ready:\n"_s + log());
            return false;
        }
        if (deadline.hasExpired()) {
            // stop() comes first, so that the log quoted in the message includes what the server
            // wrote while ending.
            stop();
            fail(u"the FTP server was not ready in time:\n"_s + log());
            return false;
        }
        // Waits in slices of at most 200 ms, so the loop comes back to check the process and the
        // deadline; with 80 ms left it waits 80.
        m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

bool FtpTestServer::takeStatusLine(const QString &line)
{
    // Returns true when the line settles the outcome and false for other output, which the caller
    // skips. 12 is the length of the word UNAVAILABLE and its space.
    if (line.startsWith(u"UNAVAILABLE "_s)) {
        fail(line.mid(12), true);
        return true;
    }
    if (!line.startsWith(u"READY "_s))
        return false;
    // "READY 2121 /srv/my ftp" gives port 2121 and the folder "/srv/my ftp", its spaces put back
    // by the join; "READY 2121" alone gives /pub. A missing port, or one above 65535, converts to
    // 0 and is a failure.
    const QStringList fields = line.split(u' ');
    m_port = fields.value(1).toUShort();
    m_remoteDir = fields.size() > 2 ? fields.mid(2).join(u' ') : u"/pub"_s;
    if (m_port == 0)
        fail(u"the FTP server reported no port: "_s + line);
    return true;
}

void FtpTestServer::stop()
{
    if (!m_process)
        return;
    // Read now because processId() is 0 once the process has ended. The child called setsid(), so
    // its pid is also its group id. The check for group > 0 below matters, since kill() with 0
    // would signal the test program's own group.
    const auto group = pid_t(m_process->processId());
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the scripts stop at the end of their input
        if (!m_process->waitForFinished(kStopTimeoutMs) && group > 0) {
            ::kill(-group, SIGTERM);
            m_process->waitForFinished(kStopTimeoutMs);
            // Also whatever the server forked and left behind in its group.
            ::kill(-group, SIGKILL);
            m_process->waitForFinished(kStopTimeoutMs);
        }
    }
    m_process.reset();
}

bool FtpTestServer::putDir(const QString &relativePath) const
{
    QString path = rootDir();
    // Goes down one level at a time because mkdir() makes a single folder and each needs the
    // root's owner: "a/b" handles a, then a/b. An empty path succeeds without doing anything.
    for (const QString &part : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (!QFileInfo(path).isDir() && !QDir().mkdir(path))
            return false;
        if (!handOver(path))
            return false;
    }
    return true;
}

bool FtpTestServer::putFile(const QString &relativePath, const QByteArray &data, const QDateTime &modified) const
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    if (slash > 0 && !putDir(relativePath.left(slash)))
        return false;
    QFile f(rootDir() + u'/' + relativePath);
    // Flushed before the time is set, as a write left for close() would move the modification time
    // to now.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush())
        return false;
    if (modified.isValid() && !f.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    f.close();
    return handOver(f.fileName());
}

// The sessions of vsftpd and ProFTPD run as the user "ftp", who owns rootDir().
bool FtpTestServer::handOver(const QString &path) const
{
    struct stat root {};
    struct stat item {};
    const QByteArray rootName = QFile::encodeName(rootDir());
    const QByteArray itemName = QFile::encodeName(path);
    if (::stat(rootName.constData(), &root) != 0 || ::stat(itemName.constData(), &item) != 0)
        return false;
    // Skipping chown() when the owner already matches lets an ordinary user run the tests, since
    // giving a file to another user needs privileges.
    if (item.st_uid == root.st_uid && item.st_gid == root.st_gid)
        return true;
    return ::chown(itemName.constData(), root.st_uid, root.st_gid) == 0;
}

} // namespace relayon::test
