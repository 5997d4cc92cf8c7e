// engine/: the release run: checksums, signature, version files, local
// copies, the remote-target and HTML page steps, the run log and summary.
// It reports through the front-end interface TRunHost and may use every
// folder above it (platform/ to html/); never a widget.

#pragma once

#include "base/FileUtils.h"
#include "base/RunLock.h"
#include "engine/LocalDigests.h"
#include "engine/ReleaseFiles.h"
#include "engine/ReleaseState.h"
#include "engine/RunHost.h"
#include "engine/RunReporter.h"
#include "engine/RunSummary.h"
#include "tasks/CopyTask.h"
#include "tasks/VersionNaming.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace relayon {

// The run flags the window or the command line sets.
struct TRunOptions {
    bool copyFiles = true;    // false: simulate ("Test configuration")
    bool waitPrompt = true;   // false: no error boxes and no final wait
    bool append = false;      // continue the log instead of replacing it
    bool gpgInstalled = false;
    bool probeWrite = false;  // a simulation sends a probe file to each server's login folder
    QString settingsFile;     // the log goes beside it while the task has no file
    QString logFile;          // when set, the run log goes here (relative: to the current folder)
    // When set, the run stops before it writes anything unless the exe's
    // version at the task's level is this one ("4.7.3", or a tag "v4.7.3").
    QString expectVersion;
    bool skipUnchanged = false; // a file a target holds already as it is is not sent again
};

// One release run of a task: the version files, the versioned copy,
// checksums, the signature, the local target folders, then the publishing
// phase. The same code simulates when `copyFiles` is false: every step is
// walked through and logged under the names the real run would use, but
// nothing is written, renamed, deleted or made in the release's folders or
// on a target; what a step must write goes to a preview folder.
class TReleaseRun {
public:
    using PublishingPhase = std::function<void(TReleaseRun &)>;

    TReleaseRun(CopyTask &task, TRunHost &host, const TRunOptions &options);

    // False when the run stopped because the setup file is missing, the
    // user declined to go on without the version files, the signature the
    // task asks for could not be made, a step failed unexpectedly, or
    // another run is in progress; true otherwise, even when single steps
    // failed (see errorReported()).
    bool RunTask();

    // Whether any error was reported during the run: a release that did not
    // reach every target, or a run that never started.
    bool errorReported() const { return m_reporter.errorReported() || m_host.stopped(); }
    // The user ended the run: Cancel, Ctrl+C, or a password prompt refused.
    bool cancelled() const { return m_host.stopped() || m_host.promptRefused(); }
    // Every failure reported during the run, in order.
    const QStringList &failures() const { return m_reporter.failures(); }
    quint32 filesCopied() const { return m_state.filesCopied; }

    // FTP targets and HTML pages; called after the local targets.
    void setPublishingPhase(PublishingPhase phase) { m_publish = std::move(phase); }

    CopyTask &task() { return m_task; }
    const CopyTask &task() const { return m_task; }
    const TRunOptions &options() const { return m_options; }
    TRunReporter &reporter() { return m_reporter; }
    TReleaseState &state() { return m_state; }
    const TReleaseState &state() const { return m_state; }
    // How each target fared so far; the publishing phase adds its own.
    const TRunSummary &summary() const { return m_summary; }
    void addResult(TTargetResult result) { m_summary.targets.append(std::move(result)); }
    // Empty while the run serves targets; else why it serves no further
    // one ("cancelled", or a release that could not be signed). A target
    // held back gets a skipped entry with this reason and nothing else.
    QString holdReason();
    void addServerAbilities(TServerAbilities abilities) { m_summary.servers.append(std::move(abilities)); }
    // The files a target held already as they are, which were not sent
    // again; by the target's name in the summary.
    void noteUnchanged(const QString &target, const QString &name) { m_unchanged[target].insert(name); }
    const QHash<QString, QSet<QString>> &unchangedFiles() const { return m_unchanged; }

    // Copies into a target: nothing in a simulation or for an empty
    // destination (0). Returns 0 or the copy's errno value (ENOENT for a
    // missing source). A target's copy is on the disk before it takes its name.
    int CopyToTarget(const QString &source, const QString &destination, TCopyFlush flush = TCopyFlush::ToDisk);
    // Removes what matches the clean-up rule in `folder`, hidden files
    // included; never a file of `keep` (canonical paths) nor a temporary
    // name of a copy. Failures are ignored.
    static void DeleteMatching(const QString &folder, const TCleanupRule &rule, const QSet<QString> &keep);

private:
    bool lockTask(TRunLock &lock);
    void reportWithoutLog(const QString &text);
    // The summary and the last line of the run into the log.
    void logOutcome(bool released);
    bool logNameIsFree(const QString &logName);
    void reportUnwrittenLog(const QString &logName, int error);
    bool runSteps();
    bool checkInputs();
    bool checkExpectedVersion();
    void startSimulation();
    void makeVersionedCopy();
    bool updateVersionFiles();
    bool signRelease();
    void holdBackUnsigned();
    bool prepareFolder(const QString &folder);
    void finish();
    void copyToLocalTargets();
    void copyToFolder(const TargetDirEntry &entry);
    void copyFilesToFolder(const TargetDirEntry &entry, const QString &folder);
    bool copyReleaseFiles(const QList<TReleaseFile> &files, const QString &folder);
    bool copyReleaseFile(const TReleaseFile &file, const QString &folder);
    bool keptUnchanged(const TReleaseFile &file, const QString &folder);
    void folderFailure(TTargetResult::TFailure kind, const QString &line, const QString &reason);
    QString copyError(TTargetResult::TFailure kind, const QString &why);
    void deletePreviousVersions(const QList<TReleaseFile> &files, const QString &folder);
    QSet<QString> filesOfThisRun() const;
    void removeStaleTransfers(const QList<TReleaseFile> &files, const QString &folder) const;
    QString progressTitle() const;

    CopyTask &m_task;
    TRunHost &m_host;
    TRunOptions m_options;
    TRunReporter m_reporter;
    TReleaseState m_state;
    PublishingPhase m_publish;
    TRunSummary m_summary;
    bool m_outcomeLogged = false; // the log has the run's summary and result
    QString m_holdReason; // set when no target may receive the release
    TTargetResult m_folder; // how the local folder being served fares
    QHash<QString, QSet<QString>> m_unchanged;
    TLocalDigests m_digests; // of the files sent, to find those a folder holds already
};

// Where a simulation of the task writes its previews (checksums, pages):
// a folder of its own below the user's cache folder.
QString SimulationPreviewFolder(const QString &taskName);

} // namespace relayon
