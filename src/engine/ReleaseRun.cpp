#include "engine/ReleaseRun.h"

#include "base/ErrorCodes.h"
#include "base/ExtFileStream.h"
#include "base/FileNames.h"
#include "base/FileUtils.h"
#include "base/InOutError.h"
#include "base/SafeFormat.h"
#include "engine/ChecksumList.h"
#include "engine/ChecksumStep.h"
#include "engine/ExpectedVersion.h"
#include "engine/SignatureStep.h"
#include "engine/VersionFiles.h"
#include "platform/TargetAvailability.h"
#include "platform/Translate.h"
#include "tasks/RunFields.h"
#include "tasks/TaskPaths.h"
#include "tasks/VersionNaming.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The last line of a run, as the console ends it.
QString OutcomeLine(bool stopped, bool failed, bool simulation, quint32 copied)
{
    if (stopped)
        return tx("Terminated by user");
    if (failed)
        return tx("Finished with errors");
    if (simulation)
        return SimulationEndText(copied);
    if (copied == 0)
        return tx("Nothing to do!");
    return SafeFormat(tx("%u file(s) copied"), {copied});
}

// "Show log file" is read after the window has gone: the log ends with
// how each target fared and how the run ended.
void LogOutcome(TRunLog &log, const TRunSummary &summary, const QString &last)
{
    if (!summary.targets.isEmpty()) {
        log.writeLogLine(0, tx("Summary:"));
        for (const QString &line : SummaryLines(summary))
            log.writeLogLine(2, line);
    }
    log.writeLogLine(0, last);
}

// The run reads the task's objects while the interface processes events;
// a second run started meanwhile would change what the first one reads.
std::atomic<bool> g_runInProgress{false};

class RunGuard {
public:
    RunGuard() : m_owner(!g_runInProgress.exchange(true)) {}
    ~RunGuard()
    {
        if (m_owner)
            g_runInProgress = false;
    }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;
    bool owner() const { return m_owner; }

private:
    bool m_owner;
};

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Whether making `folder` would work: the nearest part of it that exists
// is a folder we may write to.
bool folderCanBeMade(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(path) && path != u"/"_s)
        path = QFileInfo(path).path();
    const QFileInfo nearest(path);
    return nearest.isDir() && nearest.isWritable();
}

// A folder the run did not serve: nothing of it was touched.
TTargetResult skippedFolder(const TargetDirEntry &entry, const QString &reason)
{
    TTargetResult result;
    result.target = AddTrailingDelimiter(entry.Name);
    result.kind = u"folder"_s;
    result.folder = result.target;
    MarkSkipped(result, reason);
    return result;
}

} // namespace

TReleaseRun::TReleaseRun(CopyTask &task, TRunHost &host, const TRunOptions &options)
    : m_task(task), m_host(host), m_options(options), m_reporter(host, options.waitPrompt)
{
}

bool TReleaseRun::RunTask()
{
    RunGuard guard;
    if (!guard.owner())
        return false;
    // Taken before the log is opened: the log belongs to the run that holds it.
    TRunLock lock;
    if (!lockTask(lock))
        return false;
    m_state = {};
    m_state.runToken = NewRunToken();
    m_summary = {};
    m_outcomeLogged = false;
    m_unchanged.clear();
    m_digests = {};
    m_summary.simulation = !m_options.copyFiles;
    m_summary.started = QDateTime::currentDateTimeUtc();
    QElapsedTimer duration;
    duration.start();
    const QString logName = m_options.logFile.isEmpty() ? TaskLogFile(m_task.TaskName)
                                                        : QFileInfo(m_options.logFile).absoluteFilePath();
    if (!logNameIsFree(logName))
        return false;
    const int logError = m_reporter.log().openLog(logName, m_options.settingsFile, m_options.append);
    if (logError == ErrnoForeignLink)
        reportUnwrittenLog(logName, logError);
    // The caller who names the log reads it afterwards: without it, nothing is done.
    if (logError != 0 && !m_options.logFile.isEmpty()) {
        if (logError != ErrnoForeignLink)
            reportUnwrittenLog(logName, logError);
        return false;
    }
    m_reporter.log().writeLogHeader(m_options.copyFiles ? tx("Starting copy process")
                                                        : tx("Simulating data processing"));
    if (!m_task.TaskName.isEmpty() && !lock.held())
        m_reporter.writeLogLine(2, SafeFormat(tx("Warning: a second run of this task could start meanwhile; "
                                                 "no lock file could be made (%s: %s)."),
                                              {lock.fileName(), lock.error()}));
    bool result = false;
    try {
        result = runSteps();
    } catch (const std::exception &e) {
        // A step met a file it could not read or write: end the run
        // cleanly instead of leaving the log and the display open.
        const QString message = dynamic_cast<const EInOutError *>(&e)
            ? static_cast<const EInOutError &>(e).message()
            : QString::fromLocal8Bit(e.what());
        m_reporter.writeErrorLine(u"==> "_s + tx("Error") + u": "_s + message);
        m_summary.filesCopied = m_state.filesCopied;
        m_host.showSummary(m_summary);
        logOutcome(false);
        m_host.closeProgress(false, 0, m_state.filesCopied);
        result = false;
    }
    logOutcome(result);
    m_reporter.log().closeLog();
    m_summary.milliseconds = duration.elapsed();
    return result;
}

// Once per run, however it ends.
void TReleaseRun::logOutcome(bool released)
{
    if (m_outcomeLogged)
        return;
    m_outcomeLogged = true;
    LogOutcome(m_reporter.log(), m_summary,
               OutcomeLine(m_host.stopped(), !released || m_reporter.errorReported(), !m_options.copyFiles,
                           m_state.filesCopied));
}

// A failure met while there is no log to write it to.
void TReleaseRun::reportWithoutLog(const QString &text)
{
    m_reporter.noteFailure(text);
    if (m_options.waitPrompt)
        m_host.errorBox(text);
    else
        m_host.logOnlyError(text);
}

// A second run of the task would replace the first one's log, version files
// and copies under its feet. A task without a file cannot be run twice.
bool TReleaseRun::lockTask(TRunLock &lock)
{
    if (m_task.TaskName.isEmpty() || lock.acquire(m_task.TaskName) != TRunLock::TResult::Busy)
        return true;
    const QString text = SafeFormat(tx("This task is being run already; wait until that run ends: %s"),
                                    {m_task.TaskName});
    reportWithoutLog(text);
    return false;
}

// The log replaces what has its name: one named on the command line must
// not be a file the run reads or the task itself (a slip such as
// --log-file=myapp.rlt would lose the task).
bool TReleaseRun::logNameIsFree(const QString &logName)
{
    if (m_options.logFile.isEmpty())
        return true;
    QSet<QString> used = filesOfThisRun();
    for (const QString &path : {m_task.TaskName, NewExt(m_task.VersionInfoFile, u"ver"_s),
                                NewExt(m_task.VersionInfoFile, u"loc"_s)})
        used.insert(QFileInfo(path).canonicalFilePath());
    const QString canonical = QFileInfo(logName).canonicalFilePath();
    if (canonical.isEmpty() || !used.contains(canonical))
        return true;
    const QString text = SafeFormat(tx("The run log must not replace a file of the task: \"%s\"; nothing was done."),
                                    {logName});
    reportWithoutLog(text);
    return false;
}

// Another user's link at the log's name is someone at work, not a log that
// cannot be written: the run says so (and ends with an error), though
// without a log. So it does for a log named on the command line that
// cannot be written.
void TReleaseRun::reportUnwrittenLog(const QString &logName, int error)
{
    const QString text = SafeFormat(tx("The run log is not written: \"%s\". %s"),
                                    {logName, SystemErrorText(error)});
    reportWithoutLog(text);
}

bool TReleaseRun::runSteps()
{
    if (const std::vector<TRunField> missing = MissingRunFields(m_task); !missing.empty()) {
        QStringList texts;
        for (const TRunField field : missing)
            texts << MissingRunFieldText(field);
        m_reporter.errorBox(texts.join(u"\r\n"_s));
        for (const QString &text : std::as_const(texts))
            m_reporter.writeErrorLine(text);
        return false;
    }
    if (!QFileInfo(m_task.VersionFile).isFile() || m_task.Version.isEmpty()) {
        const QString quoted = SafeFormat(u"\"%s\""_s, {m_task.VersionFile});
        m_reporter.errorBox(tx("Exe file with version info not found:") + u" \r\n"_s + quoted);
        m_reporter.writeErrorLine(tx("Exe file with version info not found:") + u' ' + quoted);
        return true;
    }
    if (!QFileInfo(m_task.SetupFile).isFile()) {
        const QString text = SafeFormat(tx("Setup file \"%s\" not found!"), {m_task.SetupFile});
        m_reporter.errorBox(text);
        m_reporter.writeErrorLine(text);
        return false;
    }
    if (!checkInputs() || !checkExpectedVersion())
        return false;

    m_state.releaseFile = VersionedSetupPath(m_task.SetupFile, m_task.Version, m_task.VersionLevel);
    m_state.cleanupPattern = CleanupPattern(m_task.SetupFile, m_task.Version, m_task.KeepVersion);
    m_host.showProgress(progressTitle());
    m_host.setTarget(QString());
    m_host.setAction(QString());
    if (!m_options.copyFiles)
        startSimulation();

    // A missing template is asked about before anything is made. The
    // version files themselves are rewritten only once the release is
    // signed: they never name a release that goes nowhere.
    const bool versionFiles = !m_task.VersionInfoFile.isEmpty();
    const bool askFirst = versionFiles && !QFileInfo(NewExt(m_task.VersionInfoFile, u"ver"_s)).isFile();
    if (askFirst && !updateVersionFiles())
        return false;

    makeVersionedCopy();
    GenerateChecksums(m_reporter, m_task.CreateMd5, m_state);
    m_digests.setRelease(m_state.releaseFile, m_state.digests);
    if (!signRelease())
        holdBackUnsigned();
    else if (versionFiles && !askFirst && !updateVersionFiles())
        return false;

    // Held back, the targets are only listed as skipped.
    copyToLocalTargets();
    if (m_publish)
        m_publish(*this);

    const bool released = m_holdReason.isEmpty();
    m_summary.filesCopied = m_state.filesCopied;
    // The result is the run's, not its last target's.
    m_host.setAction(QString());
    m_host.setTarget(QString());
    m_host.setDirectory(QString());
    m_host.showSummary(m_summary);
    if (released)
        m_host.setFinalStatus(tx("Done"));
    // Before the result waits for its OK, which the window counts as a
    // press of its button.
    logOutcome(released);
    m_host.closeProgress(m_options.waitPrompt && released, 0, m_state.filesCopied);
    return released;
}

bool TReleaseRun::updateVersionFiles()
{
    if (UpdateVersionFiles(m_reporter, m_task.VersionInfoFile, m_task.Version, m_state))
        return true;
    m_reporter.markError();
    m_host.closeProgress(false, 0, 0);
    return false;
}

// True when the release may go out: signed when the task asks for it, and
// its checksum list too when one is written. The signature is the user's
// word that the release is theirs; an unsigned one in its place would be
// taken for it, so a signature that cannot be made holds everything back.
bool TReleaseRun::signRelease()
{
    if (m_task.CreatePgp) {
        CreateSignature(m_reporter, m_task.PgpID, m_state, m_options.gpgInstalled);
        if (!m_state.signatureAvailable)
            return false;
    }
    if (!m_task.CreateChecksumList)
        return true;
    WriteChecksumLists(m_reporter, m_task, m_state);
    if (!m_task.CreatePgp || m_state.sha256List.isEmpty())
        return true;
    SignChecksumList(m_reporter, m_task.PgpID, m_state);
    return m_state.listSignatureAvailable;
}

void TReleaseRun::holdBackUnsigned()
{
    m_holdReason = tx("the release is not signed");
    const QString text = m_options.copyFiles ? tx("Nothing was published: the release could not be signed.")
                                             : tx("Nothing would be published: the release could not be signed.");
    m_reporter.writeErrorLine(u"==> "_s + text);
    m_reporter.errorBox(text);
}

QString TReleaseRun::holdReason()
{
    if (!m_host.stopped())
        return m_holdReason;
    // Said once, however many targets the cancel leaves out.
    const QString terminated = tx("Terminated by user");
    if (!m_reporter.failures().contains(terminated))
        m_reporter.reportErrorStatus(u"  ==> "_s + terminated);
    return tx("cancelled");
}

// A name made from the task's fields ("../../x" as the project prefix)
// would put a file beside the target folder: the run stops before it
// writes anything.
bool TReleaseRun::checkInputs()
{
    const std::optional<QString> name = FirstNameOutsideFolder(m_task);
    if (!name)
        return true;
    const QString text = SafeFormat(tx("Not a plain file name: \"%s\". A name made from the task must not hold "
                                       "\"/\", \"\\\" or a NUL character, nor be \".\" or \"..\"; "
                                       "nothing was published."),
                                    {*name});
    m_reporter.errorBox(text);
    m_reporter.writeErrorLine(text);
    return false;
}

// A CI job publishing a tag must never send out an exe that was not
// rebuilt for it: nothing is written before the version agrees.
bool TReleaseRun::checkExpectedVersion()
{
    if (m_options.expectVersion.isEmpty())
        return true;
    const QString mismatch = ExpectedVersionMismatch(m_options.expectVersion, m_task.Version, m_task.VersionLevel);
    if (mismatch.isEmpty())
        return true;
    m_reporter.errorBox(mismatch);
    m_reporter.writeErrorLine(u"==> "_s + mismatch);
    return false;
}

// The release file keeps its versioned name but lies in the preview
// folder, where the checksums and the signature are written; its bytes are
// the setup's.
void TReleaseRun::startSimulation()
{
    m_state.previewFolder = SimulationPreviewFolder(m_task.TaskName);
    QDir(m_state.previewFolder).removeRecursively();
    QDir().mkpath(m_state.previewFolder);
    m_state.contentFile = m_task.SetupFile;
    m_state.releaseFile = m_state.previewFolder + fileNameOf(m_state.releaseFile);
    m_reporter.reportStatus(SafeFormat(tx("Preview folder: %s"), {m_state.previewFolder}));
}

QString SimulationPreviewFolder(const QString &taskName)
{
    QString name = QFileInfo(taskName).completeBaseName();
    if (name.isEmpty())
        name = u"unsaved"_s;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/relayon/preview/"_s + name
        + u'/';
}

QString TReleaseRun::progressTitle() const
{
    const QString name = QFileInfo(m_task.TaskName).completeBaseName();
    return (m_options.copyFiles ? tx("Task:") : tx("Simulate:")) + u' ' + name;
}

void TReleaseRun::makeVersionedCopy()
{
    if (!m_options.copyFiles || !QFileInfo(m_task.SetupFile).isFile())
        return;
    QDir().mkpath(QFileInfo(m_state.releaseFile).absolutePath());
    if (SameFile(m_task.SetupFile, m_state.releaseFile))
        return;
    // The old copy stays under its name until the new one replaces it in
    // one step: another task of the product may be reading it right now.
    // The copy is remade by every run and is published only through the
    // copies made from it, which are flushed: it need not wait for the disk.
    // A failed copy takes the old one away, which may be of another build:
    // the next step then finds no release file and says so.
    if (CopyToTarget(m_task.SetupFile, m_state.releaseFile, TCopyFlush::Cached) != 0)
        QFile::remove(m_state.releaseFile);
}

void TReleaseRun::copyToLocalTargets()
{
    if (m_holdReason.isEmpty())
        m_reporter.reportAction(tx("Copy files"));
    m_state.filesCopied = 0;
    for (const TargetDirEntry &entry : m_task.TargetDirs) {
        if (const QString why = holdReason(); !why.isEmpty())
            addResult(skippedFolder(entry, why));
        else
            copyToFolder(entry);
    }
    m_reporter.writeLogLine(0, QString());
}

bool TReleaseRun::prepareFolder(const QString &folder)
{
    return m_options.copyFiles ? QDir().mkpath(folder) : folderCanBeMade(folder);
}

void TReleaseRun::copyToFolder(const TargetDirEntry &entry)
{
    const QString folder = AddTrailingDelimiter(entry.Name);
    const quint32 before = m_state.filesCopied;
    m_folder = {};
    m_folder.target = folder;
    m_folder.kind = u"folder"_s;
    m_folder.folder = folder;
    const bool existed = QFileInfo(folder).isDir();
    // A folder that cannot be made (it lies below a file, or the disk is
    // read-only) is as unavailable as an unmounted share.
    const bool available = IsTargetAvailable(folder) && prepareFolder(folder);
    m_host.setDirectory(folder);
    m_reporter.reportStatus(tx("Destination directory:") + u' ' + folder);
    if (!available) {
        const QString text = SafeFormat(tx("Path not available: %s"), {folder});
        // A share that is not mounted now may be at the next run.
        folderFailure(TTargetResult::TFailure::Retryable, u"==> "_s + tx("Error") + u": "_s + text, text.trimmed());
        m_reporter.errorBox(text);
    } else {
        if (!existed && !m_options.copyFiles)
            m_reporter.reportStatus(SafeFormat(tx("Folder would be created: %s"), {folder}));
        copyFilesToFolder(entry, folder);
        m_folder.filesSent = m_state.filesCopied - before;
    }
    addResult(m_folder);
}

// The line is shown; the reason is what the folder's result and the run's
// failures say. After Cancel every failure is the Cancel's.
void TReleaseRun::folderFailure(TTargetResult::TFailure kind, const QString &line, const QString &reason)
{
    AddFailure(m_folder, m_host.stopped() ? TTargetResult::TFailure::Cancelled : kind, reason);
    m_reporter.reportErrorStatus(line, reason);
}

// A file that could not be copied; returns the reason.
QString TReleaseRun::copyError(TTargetResult::TFailure kind, const QString &why)
{
    const QString reason = tx("Copy error") + u": "_s + why;
    folderFailure(kind, u"  ==> "_s + reason, reason.trimmed());
    return reason.trimmed();
}

// The release files first, then the files that vouch for them (checksum
// lists, version files), then the clean-up: a run cut short anywhere
// leaves the previous release in place, and the lists and version files
// still name it.
void TReleaseRun::copyFilesToFolder(const TargetDirEntry &entry, const QString &folder)
{
    m_reporter.reportStatus(tx("Copy files"));
    const QList<TReleaseFile> files = ReleaseFilesFor(m_task, m_state, entry.Levelinfo);
    if (!copyReleaseFiles(files, folder)) {
        m_reporter.reportStatus(tx("Previous file versions kept: the release did not arrive whole"));
        return;
    }
    deletePreviousVersions(files, folder);
}

// True when every file arrived.
bool TReleaseRun::copyReleaseFiles(const QList<TReleaseFile> &files, const QString &folder)
{
    TPublishingOrder order(files);
    bool cancelled = false;
    for (const TReleaseFile &file : files) {
        if (!cancelled && m_host.stopped()) {
            const QString terminated = tx("Terminated by user");
            folderFailure(TTargetResult::TFailure::Cancelled, u"  ==> "_s + terminated, terminated);
            order.cancel();
            cancelled = true;
        }
        if (QString line; !order.admits(file, line)) {
            if (!line.isEmpty())
                m_reporter.reportStatus(line);
            continue;
        }
        m_reporter.reportStatus(file.status);
        const bool copied = copyReleaseFile(file, folder);
        if (file.kind == TReleaseFileKind::Setup && !copied)
            m_reporter.errorBox(SafeFormat(tx("Error copying: %s to %s"), {m_state.releaseFile, folder}));
        order.sent(file, copied);
    }
    return order.whole();
}

void TReleaseRun::deletePreviousVersions(const QList<TReleaseFile> &files, const QString &folder)
{
    m_reporter.reportStatus(SafeFormat(tx("Delete previous file versions (%s)"), {m_state.cleanupPattern}));
    if (!m_options.copyFiles)
        return;
    removeStaleTransfers(files, folder);
    if (m_state.cleanupPattern.isEmpty())
        return;
    // The copies this run just made match the rule when a build replaces
    // itself ("always"); they are the release now.
    QSet<QString> keep = filesOfThisRun();
    for (const TReleaseFile &file : files) {
        const QString copy = QFileInfo(folder + file.targetName).canonicalFilePath();
        if (!copy.isEmpty())
            keep.insert(copy);
    }
    for (const TCleanupRule &rule :
         CleanupRules(m_task.SetupFile, m_task.Version, m_task.VersionLevel, m_task.KeepVersion))
        DeleteMatching(folder, rule, keep);
}

// True when the file is there: copied and counted, or found there as it is
// and left alone (--skip-unchanged).
bool TReleaseRun::copyReleaseFile(const TReleaseFile &file, const QString &folder)
{
    if (keptUnchanged(file, folder))
        return true;
    if (file.kind == TReleaseFileKind::Additional) {
        if (const QString notAFile = FolderAsFileError(file.source); !notAFile.isEmpty()) {
            // The task names a folder where a file belongs: someone has to mend it.
            const QString reason = copyError(TTargetResult::TFailure::NeedsPerson, notAFile);
            m_folder.files.append({file.targetName, 0, 0, u"none"_s, reason});
            return false;
        }
    }
    QElapsedTimer timer;
    timer.start();
    TFileResult result;
    result.name = file.targetName;
    result.bytes = QFileInfo(file.source).size();
    const int code = CopyToTarget(file.source, folder + file.targetName);
    result.milliseconds = timer.elapsed();
    if (code == 0)
        ++m_state.filesCopied;
    else
        result.error = copyError(TTargetResult::TFailure::Refused, SystemErrorText(code));
    m_folder.files.append(result);
    return code == 0;
}

// A copy of the same size and content is left as it is, and so is its
// time; a link at the name is replaced as by every copy.
bool TReleaseRun::keptUnchanged(const TReleaseFile &file, const QString &folder)
{
    if (!m_options.skipUnchanged || !m_options.copyFiles)
        return false;
    const QString destination = folder + file.targetName;
    const QFileInfo there(destination);
    const QFileInfo source(file.source);
    if (!there.isFile() || there.isSymLink() || !source.isFile() || there.size() != source.size())
        return false;
    const QString local = m_digests.of(file.source, TDigestKind::Sha256);
    if (local.isEmpty() || HashFile(THashAlgorithm::Sha256, destination, CopyBufferSize) != local)
        return false;
    m_reporter.reportStatus(
        SafeFormat(tx("  Unchanged, not sent again: %s (%s)"), {file.targetName, DigestName(TDigestKind::Sha256)}));
    TFileResult result;
    result.name = file.targetName;
    result.bytes = source.size();
    result.verification = u"sha256"_s;
    m_folder.files.append(result);
    noteUnchanged(folder, file.targetName);
    return true;
}

int TReleaseRun::CopyToTarget(const QString &source, const QString &destination, TCopyFlush flush)
{
    if (!m_options.copyFiles || destination.isEmpty())
        return 0;
    // A file of the release that is not there (gone, a link to nothing, a
    // versioned copy that failed) is not on the target either.
    if (!QFileInfo::exists(source))
        return ENOENT;
    // Whatever lies under the final name stays until the copy is whole.
    try {
        CopyFileVia(source, destination, TemporaryName(fileNameOf(destination), m_state.runToken), -1, CopyBufferSize, flush);
    } catch (const ECopyError &e) {
        return e.ErrorCode();
    }
    return 0;
}

void TReleaseRun::DeleteMatching(const QString &folder, const TCleanupRule &rule, const QSet<QString> &keep)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // A file still arriving (here or from a parallel run) is no version.
        if (IsTemporaryName(name) || !MatchesCleanup(rule, name))
            continue;
        const QFileInfo info(dir.filePath(name));
        if (info.isDir() || keep.contains(info.canonicalFilePath()))
            continue;
        QFile::remove(info.filePath());
    }
}

// What killed runs left in transit under the names of this release or of
// its earlier versions. A file still being written by a parallel run is
// younger than the limit, and is left alone.
void TReleaseRun::removeStaleTransfers(const QList<TReleaseFile> &files, const QString &folder) const
{
    QSet<QString> names;
    for (const TReleaseFile &file : files)
        names.insert(file.targetName);
    const std::vector<TCleanupRule> rules =
        CleanupRules(m_task.SetupFile, m_task.Version, m_task.VersionLevel, m_task.KeepVersion);
    const auto earlierVersion = [&rules](const QString &name) {
        return std::any_of(rules.begin(), rules.end(), [&name](const TCleanupRule &r) { return MatchesCleanup(r, name); });
    };
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleTransferSeconds);
    const QDir dir(folder);
    for (const QString &name : dir.entryList({u".*.part"_s}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString target = TransferTarget(name);
        if (target.isEmpty() || !(names.contains(target) || earlierVersion(target)))
            continue;
        // No run makes a link in transit: whatever put one there, it goes
        // (the link, never what it names).
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink() || (info.isFile() && info.lastModified().toUTC() < staleBefore))
            QFile::remove(info.filePath());
    }
}

QSet<QString> TReleaseRun::filesOfThisRun() const
{
    QSet<QString> files;
    auto add = [&files](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            files.insert(canonical);
    };
    for (const QString &path : {m_task.VersionFile, m_task.SetupFile, m_state.releaseFile, m_state.md5File,
                                m_state.sha256File, m_state.signatureFile, m_state.sha256List, m_state.md5List,
                                m_state.listSignatureFile, m_state.verFile, m_state.locFile})
        add(path);
    for (const FileEntry &file : m_task.AdditionalFiles)
        add(file.Name);
    return files;
}

} // namespace relayon
