#include "engine/FtpStep.h"

#include "base/ErrorCodes.h"
#include "base/FileNames.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "engine/RunLog.h"
#include "ftp/FtpCopyUtils.h"
#include "ftp/FtpUtils.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The server's directory with the target's folder below it.
QString remoteFolder(const QString &directory, const QString &subFolder)
{
    if (subFolder.isEmpty())
        return directory;
    if (directory.isEmpty())
        return subFolder;
    if (directory.endsWith(u'/'))
        return directory + subFolder;
    return directory + u'/' + subFolder;
}

// One upload on the upload thread, keeping the interface alive and passing
// a Cancel on; 0 or the thread's error code.
int uploadOnThread(TExtFtp &ftp, TRunHost &host, qint64 &size, const QString &source, const QString &destDir,
                   const QString &remoteName)
{
    size = GetFileSize64(source);
    host.setProgress(0, size);
    TWriteFtpThread thread(ftp, source, destDir, remoteName, false, kUploadBufferSize);
    thread.OnProgress = [&host, &size](TFileAction, qint64 count, bool) {
        if (count < 0) {
            size = -count;
            host.setProgress(0, size);
        } else {
            host.setProgress(count, size);
        }
    };
    bool cancelled = false;
    thread.start();
    while (!thread.Done()) {
        host.processEvents();
        if (host.stopped() && !cancelled) {
            cancelled = true;
            thread.CancelThread();
        }
        QThread::msleep(10);
    }
    thread.wait();
    return thread.ErrorCode();
}

// The connection's error as a reason for the user, without the heading the
// log gives it.
QString reasonOf(const QString &ftpError)
{
    for (const QString &heading : {tx("Reported error: "), tx("Last FTP response: ")})
        if (ftpError.startsWith(heading))
            return ftpError.mid(heading.size()).trimmed();
    return ftpError;
}

// False when the server holds the file with another size than the local
// one. A server that cannot tell is believed.
bool storedWhole(TExtFtp &ftp, const QString &source, const QString &remoteName)
{
    const std::optional<qint64> stored = ftp.StoredSize(remoteName);
    return !stored || *stored == GetFileSize64(source);
}

} // namespace

TFtpStep::TFtpStep(TExtFtp &ftp, TRunReporter &reporter, const CopyTask &task, bool copyFiles)
    : m_ftp(ftp), m_reporter(reporter), m_host(reporter.host()), m_task(task), m_copyFiles(copyFiles)
{
    // The client outlives the step: both hooks go with it.
    m_ftp.setCancelCheck([this] { return m_host.stopped(); });
    m_ftp.setInterfaceWait([this] {
        m_host.processEvents();
        return m_host.stopped();
    });
}

TFtpStep::~TFtpStep()
{
    m_ftp.setInterfaceWait({});
    m_ftp.setCancelCheck({});
}

bool TFtpStep::CopyToFtpServer(const TFtpStepInput &input, quint32 &counter)
{
    if (cancelled())
        return true;
    TFtpParams par = input.par;
    m_server = par.Host + u':' + QString::number(par.Port);
    m_ftp.setSecureTransfer(par.SecureMode);
    m_ftp.setHost(par.Host);
    m_ftp.setPort(par.Port);
    m_ftp.setUsername(par.Username);
    m_ftp.setPassive(par.Passive);
    m_ftp.ForceUtf8 = par.ForceUtf8;
    m_ftp.settings().useHost = par.UseHost;
    m_ftp.setWriteLogFile(par.WriteLog);
    m_ftp.names().caseMode = par.CaseMode;
    m_ftp.settings().transferTimeoutMs = 60000;
    // A host that drops the connection request, or takes it and never
    // greets, is given up after the server's own connect time-out.
    if (par.ConnTimeout > 0)
        m_ftp.settings().connectTimeoutMs = par.ConnTimeout;

    bool ok = true;
    QString failure = tx("No password was given");
    if (par.Password.isEmpty()) {
        const QString prompt = SafeFormat(tx("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a password!"),
                                          {par.Host, par.Port, par.Username});
        const std::optional<QByteArray> typed = m_host.askPassword(tx("FTP connection"), prompt);
        ok = typed.has_value();
        if (typed)
            par.Password = *typed;
    }
    par.Directory = remoteFolder(par.Directory, input.subFolder);
    if (ok && par.Proxy.Mode != TIdFtpProxyType::fpcmNone && par.Proxy.Password.isEmpty()) {
        const QString prompt = SafeFormat(tx("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                          {par.Proxy.Server, par.Proxy.Port, par.Proxy.Username});
        const std::optional<QByteArray> typed = m_host.askPassword(tx("FTP connection"), prompt);
        ok = typed.has_value();
        if (typed)
            par.Proxy.Password = *typed;
    }
    m_ftp.setProxy(par.Proxy.Mode != TIdFtpProxyType::fpcmNone ? par.Proxy : TFtpProxyParams{});
    if (!ok || !connectAndEnter(par, failure)) {
        if (cancelled()) {
            m_ftp.Disconnect();
            return true;
        }
        failed(failure);
        return false;
    }

    m_reporter.reportStatus(tx("Connected to:") + u' ' + par.Host);
    m_host.setDirectory(u'/' + par.Directory);
    m_reporter.reportStatus(tx("Remote directory:") + u' ' + par.Directory);
    if (m_folderMissing)
        m_reporter.reportStatus(SafeFormat(tx("Folder would be created: %s"), {par.Directory}));
    deleteEarlierVersions(input);
    uploadAll(input, counter);
    m_ftp.Disconnect();
    return true;
}

bool TFtpStep::connectAndEnter(TFtpParams &par, QString &failure)
{
    m_folderMissing = false;
    m_host.setTarget(FtpServerUrl(par, true));
    m_reporter.reportAction(tx("Connecting to FTP server"));
    m_ftp.setPassword(par.Password);
    const bool connected = m_ftp.Connect();
    m_host.processEvents();
    if (m_host.stopped())
        return false;
    if (!connected) {
        const QString error = m_ftp.lastError();
        m_reporter.writeLogLine(4, u"  ==> "_s + error);
        failure = reasonOf(error);
        return false;
    }
    if (const QString why = m_ftp.NotEncryptedReason(); !why.isEmpty())
        m_reporter.reportStatus(SafeFormat(tx("Warning: the connection is not encrypted (%s)"), {why}));
    if (m_host.stopped()) {
        failure = tx("Terminated by user");
        return false;
    }
    // A simulation makes no folder: it names the one the real run would make.
    if (!m_copyFiles && !m_ftp.ChangeToDir(par.Directory)) {
        m_folderMissing = true;
        return true;
    }
    if (m_copyFiles && !m_ftp.ForceDir(par.Directory)) {
        failure = SafeFormat(tx("Cannot enter the remote folder %s: %s"), {par.Directory, m_ftp.ChangeDirResponse()});
        return false;
    }
    m_ftp.GetFileList();
    m_host.processEvents();
    return true;
}

void TFtpStep::failed(const QString &reason)
{
    if (m_ftp.Connected())
        m_ftp.Disconnect();
    const QString text = reason.isEmpty() ? tx("Connection to FTP server failed")
                                          : tx("Connection to FTP server failed") + u": "_s + reason;
    m_reporter.noteFailure(reason.isEmpty() ? text : reason);
    m_host.setStatus(u"==> "_s + text);
    m_reporter.errorBox(text);
    m_reporter.writeLogLine(2, text);
}

// Cancel lets the running upload finish and stops everything after it;
// the log says so once, and the run counts as not complete.
bool TFtpStep::cancelled()
{
    if (!m_host.stopped())
        return false;
    if (!m_cancelLogged) {
        m_cancelLogged = true;
        m_reporter.reportErrorStatus(u"  ==> "_s + tx("Terminated by user"));
    }
    return true;
}

void TFtpStep::deleteEarlierVersions(const TFtpStepInput &input)
{
    if (input.cleanupPattern.isEmpty() || cancelled())
        return;
    m_reporter.reportStatus(SafeFormat(tx("Delete previous file versions (%s)"), {input.cleanupPattern}));
    if (!m_copyFiles)
        return;
    // Servers differ in case; names of one product do not.
    for (const TCleanupRule &rule :
         CleanupRules(m_task.SetupFile, m_task.Version, input.keepVersion, Qt::CaseInsensitive))
        m_ftp.DeleteMatchingFiles([&rule](const QString &name) { return MatchesCleanup(rule, name); });
}

void TFtpStep::uploadAll(const TFtpStepInput &input, quint32 &counter)
{
    m_reporter.reportStatus(tx("Copy files"));
    const bool page = GetExt(input.mainFile).compare(u"html"_s, Qt::CaseInsensitive) == 0;
    const QString md5File = page ? QString() : NewExt(input.mainFile, u"md5"_s);
    const QString sigFile = page ? QString() : AddExt(input.mainFile, u"sig"_s, AddExtMode::Append);
    const QString label = page ? tx("  HTML page: %s") : tx("  Setup file: %s");
    if (cancelled())
        return;
    m_reporter.reportStatus(SafeFormat(label, {fileNameOf(input.mainFile)}));
    LogFtpResult(FtpUpload(input.mainFile, QString()), counter);

    if (m_task.CreateMd5 && !md5File.isEmpty() && QFileInfo::exists(md5File)) {
        upload(tx("  MD5 checksum"), md5File, QString(), counter);
        upload(tx("  SHA256 checksum"), NewExt(input.mainFile, u"sha256"_s), QString(), counter);
    }
    if (m_task.CreatePgp && !sigFile.isEmpty() && QFileInfo::exists(sigFile))
        upload(tx("  OpenPGP signature"), sigFile, QString(), counter);
    if (input.versionInfo) {
        upload(tx("  Version info"), input.verFile, QString(), counter);
        upload(tx("  Download location"), input.locFile, QString(), counter);
    }
    if (!input.additionalFiles)
        return;
    for (const FileEntry &file : m_task.AdditionalFiles) {
        if (cancelled())
            return;
        const QString name = file.Prefix ? m_task.Prefix + u'-' + fileNameOf(file.Name) : fileNameOf(file.Name);
        m_reporter.reportStatus(SafeFormat(tx("  Additional file: %s"), {name}));
        m_host.processEvents();
        if (const QString notAFile = FolderAsFileError(file.Name); !notAFile.isEmpty())
            m_reporter.reportCopyError(notAFile);
        else
            LogFtpResult(FtpUpload(file.Name, name), counter);
    }
}

void TFtpStep::upload(const QString &label, const QString &source, const QString &destName, quint32 &counter)
{
    if (cancelled())
        return;
    m_reporter.reportStatus(label + u": "_s + fileNameOf(source));
    LogFtpResult(FtpUpload(source, destName), counter);
}

int TFtpStep::FtpUpload(const QString &source, const QString &destName)
{
    m_uploadStart.start();
    if (!m_copyFiles)
        return 0;
    const QString remoteName = fileNameOf(destName.isEmpty() ? source : destName);
    // A data connection that the network cuts can end like a whole file (a
    // clean close, or a server that takes a reset for the end): the server
    // answers 226 and keeps the part that came. Only its size tells, so a
    // short file is sent again, as often as a broken connection would be.
    for (int attempt = 0;; ++attempt) {
        const int code = uploadOnThread(m_ftp, m_host, m_size, source, QFileInfo(destName).path(), remoteName);
        if (code != 0)
            return code;
        if (m_host.stopped() || storedWhole(m_ftp, source, remoteName))
            break;
        if (attempt >= TExtFtp::kMaxReconnects)
            return ErrActionCopy | ErrClassError | ErrSizeMismatch;
        m_ftp.commLog().error(u"The server holds another size of "_s + remoteName + u" than was sent; sending it again"_s);
    }
    // After Cancel the file stays as it came; the time is not worth a wait.
    if (m_host.stopped())
        return 0;
    if (m_ftp.SetTimeStampFromFile(source, remoteName, true))
        return 0;
    if (m_ftp.CanSetTimes())
        return ErrTimestamp;
    // The files are there all the same: said once per server, not per file.
    if (!m_serversWithoutTimes.contains(m_server))
        m_reporter.reportStatus(tx("  The server cannot set file times"));
    m_serversWithoutTimes.insert(m_server);
    return 0;
}

void TFtpStep::LogFtpResult(int code, quint32 &counter)
{
    if (code == 0)
        ++counter;
    else
        m_reporter.reportErrorStatus(u"  ==> "_s + CopyErrorText(code));
    // The upload that ran at Cancel has said it for the run.
    m_cancelLogged = m_cancelLogged || (code != 0 && m_host.stopped());
    m_reporter.writeLogLine(4, tx("  Elapsed time:") + u' ' + FormatElapsedTime(m_uploadStart.elapsed()));
}

} // namespace relayon
