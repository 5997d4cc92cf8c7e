#include "engine/RemoteTargetStep.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "engine/RunLog.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The local file's time for the remote copy; a time more than a day ahead
// is taken as a wrong clock and replaced by now.
QDateTime uploadTime(const QString &source)
{
    const QDateTime modified = LongFileAge(source, QDateTime());
    const QDateTime now = QDateTime::currentDateTime();
    return modified.isValid() && modified > now.addDays(1) ? now : modified;
}

// The method's name in the run report, which programs read.
QString digestKey(TDigestKind kind)
{
    switch (kind) {
    case TDigestKind::Sha256:
        return u"sha256"_s;
    case TDigestKind::Sha1:
        return u"sha1"_s;
    case TDigestKind::Md5:
        return u"md5"_s;
    case TDigestKind::Crc32:
        return u"crc32"_s;
    }
    return u"none"_s;
}

using TFailure = TTargetResult::TFailure;

// Failures of the connection itself (it broke, it timed out, it damaged
// the file) may pass on their own; anything else the server said no to.
TFailure uploadFailure(const TRemoteStatus &status)
{
    switch (status.code & ErrMessageMask) {
    case ErrVerify:
    case ErrFtpConnect:
    case ErrFtpClosed:
    case ErrFtpData:
    case ErrFtpTimeout:
    case ErrCopyTimeout:
    case ErrFtpRead:
    case ErrFtpWrite:
        return TFailure::Retryable;
    case ErrUserBreak:
        return TFailure::Cancelled;
    default:
        return TFailure::Refused;
    }
}

} // namespace

TRemoteTargetStep::TRemoteTargetStep(const CopyTask &task, bool copyFiles) : m_task(task), m_copyFiles(copyFiles)
{
}

TTargetResult TRemoteTargetStep::publish(TRemoteTarget &target, const TRemoteStepInput &input, TTargetSink &sink)
{
    // Nothing of the previous target's record stays, even when nothing is sent.
    m_result = {};
    m_sink = &sink;
    if (cancelled())
        return std::move(m_result);
    m_target = &target;
    m_info = target.info();
    // The front end turns to this target before anything of it is asked
    // (a password, a passphrase) or done.
    sink.showServer(m_info.url);
    sink.action(m_info.connectingAction);
    QString failure;
    // A target fails to prepare only for a secret that nobody can be asked for.
    TFailure kind = TFailure::NeedsPerson;
    const TRemoteStatus prepared = target.prepare();
    if (!prepared.ok())
        failure = prepared.text;
    if (!prepared.ok() || !connectAndEnter(input.folder, failure, kind)) {
        if (cancelled()) {
            target.disconnect();
            return std::move(m_result);
        }
        failed(failure, kind);
        m_result.reached = false;
        return std::move(m_result);
    }

    sink.status(tx("Connected to:") + u' ' + m_info.host);
    sink.showFolder(input.folder.startsWith(u'/') ? input.folder : u'/' + input.folder);
    sink.status(tx("Remote directory:") + u' ' + input.folder);
    if (m_folderMissing)
        sink.status(SafeFormat(tx("Folder would be created: %s"), {input.folder}));
    m_digests.setRelease(input.releaseFile, input.releaseDigests);
    // Earlier versions go only once the new release is there in full, so
    // that a broken run leaves the previous one to download.
    if (uploadAll(input)) {
        deleteEarlierVersions(input);
        removeStaleTransfers(input);
    }
    else if (!input.cleanupPattern.isEmpty())
        sink.status(tx("Previous file versions kept: the release did not arrive whole"));
    target.disconnect();
    return std::move(m_result);
}

// A connection that does not come up is taken as one that may come up
// later: the targets do not yet tell a refused login from a broken line.
bool TRemoteTargetStep::connectAndEnter(const QString &folder, QString &failure, TFailure &kind)
{
    m_folderMissing = false;
    m_listing.clear();
    const TRemoteStatus connected = m_target->connect();
    if (m_sink->processEvents())
        return false;
    if (!connected.ok()) {
        m_sink->logLine(4, u"  ==> "_s + connected.forLog());
        failure = connected.text;
        kind = TFailure::Retryable;
        return false;
    }
    if (const QString why = m_target->notEncryptedReason(); !why.isEmpty())
        m_sink->status(SafeFormat(tx("Warning: the connection is not encrypted (%s)"), {why}));
    if (stopped()) {
        failure = tx("Terminated by user");
        kind = TFailure::Cancelled;
        return false;
    }
    // A simulation makes no folder: it names the one the real run would make.
    if (!m_copyFiles && !m_target->changeDir(folder).ok()) {
        m_folderMissing = true;
        return true;
    }
    if (m_copyFiles) {
        if (const TRemoteStatus entered = m_target->makeDir(folder); !entered.ok()) {
            failure = SafeFormat(tx("Cannot enter the remote folder %s: %s"), {folder, entered.text});
            kind = TFailure::Refused;
            return false;
        }
    }
    // Without a listing there is nothing to clean up; the uploads still go.
    (void)m_target->list(m_listing);
    m_sink->processEvents();
    return true;
}

void TRemoteTargetStep::failed(const QString &reason, TFailure kind)
{
    m_target->disconnect();
    const QString text = reason.isEmpty() ? m_info.connectFailed : m_info.connectFailed + u": "_s + reason;
    const QString why = (reason.isEmpty() ? text : reason).trimmed();
    noteFailure(kind, why);
    m_sink->unreachable(text, why);
}

// The line is shown; the reason is what the result and the run's failures say.
void TRemoteTargetStep::fail(TFailure kind, const QString &line, const QString &reason)
{
    noteFailure(kind, reason);
    m_sink->failureStatus(line, reason);
}

// The last failure is the target's reason; after Cancel every failure is
// the Cancel's.
void TRemoteTargetStep::noteFailure(TFailure kind, const QString &reason)
{
    AddFailure(m_result, stopped() ? TFailure::Cancelled : kind, reason);
}

// Cancel stops the running upload (as the protocol allows) and everything
// after it;
// the log says so once, and the run counts as not complete.
bool TRemoteTargetStep::cancelled()
{
    if (!stopped())
        return false;
    if (!m_cancelLogged) {
        m_cancelLogged = true;
        const QString terminated = tx("Terminated by user");
        fail(TFailure::Cancelled, u"  ==> "_s + terminated, terminated);
    }
    return true;
}

void TRemoteTargetStep::deleteEarlierVersions(const TRemoteStepInput &input)
{
    if (input.cleanupPattern.isEmpty() || cancelled())
        return;
    m_sink->status(SafeFormat(tx("Delete previous file versions (%s)"), {input.cleanupPattern}));
    if (!m_copyFiles)
        return;
    // The files of this run may fit the pattern too (a release published
    // again); they and files still arriving are never earlier versions.
    QSet<QString> sent;
    for (const TReleaseFile &file : input.files)
        sent.insert(file.targetName.toLower());
    // Servers differ in case; names of one product do not.
    for (const TCleanupRule &rule :
         CleanupRules(m_task.SetupFile, m_task.Version, m_task.VersionLevel, input.keepVersion, Qt::CaseInsensitive))
        for (const TRemoteEntry &entry : std::as_const(m_listing))
            if (MatchesCleanup(rule, entry.name) && !IsTemporaryName(entry.name)
                && !sent.contains(entry.name.toLower()))
                removeEarlierVersion(entry.name);
}

// The release is whole by then; an earlier version the server keeps is an
// error of the run all the same, or old versions pile up unseen.
void TRemoteTargetStep::removeEarlierVersion(const QString &name)
{
    const TRemoteStatus removed = m_target->remove(name);
    if (removed.ok())
        return;
    const QString reason = SafeFormat(tx("Cannot delete the previous version %s: %s"), {name, removed.forLog()});
    fail(TFailure::Refused, u"  ==> "_s + reason, reason.trimmed());
}

// What killed runs left in transit under the names of this release or of
// its earlier versions. A listing's time may be the server's local time,
// hence the extra day; a parallel run's file is younger still.
void TRemoteTargetStep::removeStaleTransfers(const TRemoteStepInput &input)
{
    if (!m_copyFiles || cancelled())
        return;
    QSet<QString> names;
    for (const TReleaseFile &file : input.files)
        names.insert(file.targetName.toLower());
    const std::vector<TCleanupRule> rules =
        CleanupRules(m_task.SetupFile, m_task.Version, m_task.VersionLevel, input.keepVersion, Qt::CaseInsensitive);
    const auto earlierVersion = [&rules](const QString &name) {
        return !name.isEmpty()
            && std::any_of(rules.begin(), rules.end(), [&name](const TCleanupRule &r) { return MatchesCleanup(r, name); });
    };
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleTransferSeconds).addDays(-1);
    for (const TRemoteEntry &entry : std::as_const(m_listing)) {
        const QString target = TransferTarget(entry.name);
        if (target.isEmpty() || !entry.modified.isValid() || entry.modified >= staleBefore)
            continue;
        if (names.contains(target.toLower()) || (!input.cleanupPattern.isEmpty() && earlierVersion(target)))
            (void)m_target->remove(entry.name); // housekeeping: a file that stays holds nothing back
    }
}

bool TRemoteTargetStep::uploadAll(const TRemoteStepInput &input)
{
    m_sink->status(tx("Copy files"));
    TPublishingOrder order(input.files);
    for (const TReleaseFile &file : input.files) {
        if (cancelled())
            return false;
        if (QString line; !order.admits(file, line)) {
            if (!line.isEmpty())
                m_sink->status(line);
            continue;
        }
        m_sink->status(file.status);
        // The line let the window handle its events: a Cancel waiting
        // there comes before the upload, not after it.
        if (cancelled())
            return false;
        if (file.kind == TReleaseFileKind::Additional) {
            m_sink->processEvents();
            if (const QString notAFile = FolderAsFileError(file.source); !notAFile.isEmpty()) {
                // The task names a folder where a file belongs: someone has to mend it.
                const QString reason = tx("Copy error") + u": "_s + notAFile;
                fail(TFailure::NeedsPerson, u"  ==> "_s + reason, reason.trimmed());
                m_result.files.append({file.targetName, 0, 0, u"none"_s, notAFile});
                order.sent(file, false);
                continue;
            }
        }
        if (keptUnchanged(file)) {
            order.sent(file, true);
            continue;
        }
        const TRemoteStatus result = upload(file, input);
        logResult(result);
        recordFile(file, result);
        order.sent(file, result.ok());
    }
    return order.whole() && !cancelled();
}

TRemoteStatus TRemoteTargetStep::upload(const TReleaseFile &file, const TRemoteStepInput &input)
{
    m_uploadStart.start();
    m_verification = u"none"_s;
    if (!m_copyFiles)
        return TRemoteStatus::success();
    const QString &name = file.targetName;
    TRemoteStatus sent;
    if (!input.temporaryNames || !renamesFiles()) {
        sent = sendChecked(file, name, input.verify);
        if (stopped())
            return keptAfterCancel(file, name, sent);
    } else {
        const QString temporary = TemporaryName(name, input.runToken);
        sent = sendChecked(file, temporary, input.verify);
        if (stopped())
            return placedAfterCancel(file, temporary, sent, input.files);
        if (!sent.ok()) {
            // A half file is no use to anyone.
            (void)m_target->remove(temporary);
        } else if (const TRemoteStatus placed = putInPlace(temporary, name); !placed.ok()) {
            // A name the server refuses (a folder stands there, no right to
            // it) fails this file alone; the server renames all others.
            if (renamesElsewhere(temporary, TemporaryName(name + u".moved"_s, input.runToken)))
                return placed;
            (void)m_target->remove(temporary);
            m_serversWithoutRename.insert(m_info.address);
            m_sink->status(tx("  The server cannot rename files: they are sent under their own names"));
            if (!stopped())
                sent = sendChecked(file, name, input.verify);
        }
    }
    // After Cancel the file stays as it came; the time is not worth a wait.
    if (!sent.ok() || stopped())
        return sent;
    return stampTime(file.source, name);
}

// Cancel ended the upload under its own name, perhaps after its last byte:
// a file the server holds whole was sent; what this upload left of it in
// part goes, since a half file is no use to anyone.
TRemoteStatus TRemoteTargetStep::keptAfterCancel(const TReleaseFile &file, const QString &name,
                                                 const TRemoteStatus &sent)
{
    if (provenWhole(file.source, name))
        return TRemoteStatus::success();
    // Until a byte went out, the file of that name is an earlier one.
    if (m_bytesSent > 0)
        (void)m_target->remove(name);
    return cancelledUpload(sent);
}

// Cancel ended the upload under its temporary name: a file that arrived
// whole takes its place as any other would, unless that would split the
// version files (see announcesAlone()); anything else goes.
TRemoteStatus TRemoteTargetStep::placedAfterCancel(const TReleaseFile &file, const QString &temporary,
                                                   const TRemoteStatus &sent, const QList<TReleaseFile> &files)
{
    if (announcesAlone(file, files) && provenWhole(file.source, temporary)
        && putInPlace(temporary, file.targetName).ok())
        return TRemoteStatus::success();
    (void)m_target->remove(temporary);
    return cancelledUpload(sent);
}

// The upload's own failure, or the Cancel where the upload itself went
// through but its file could not be proven whole or put in place.
TRemoteStatus TRemoteTargetStep::cancelledUpload(const TRemoteStatus &sent)
{
    if (!sent.ok())
        return sent;
    return TRemoteStatus::failure(CopyErrorText(ErrUserBreak), {}, ErrUserBreak);
}

// The .ver and .loc files name one release together (its version, the
// setup to fetch): after Cancel one of them takes its place only when no
// other would have followed it, so that the pair never names two releases.
// Every other file is a file of the release under a name of its own.
bool TRemoteTargetStep::announcesAlone(const TReleaseFile &file, const QList<TReleaseFile> &files)
{
    if (!file.announcesRelease())
        return true;
    const auto at = std::find_if(files.cbegin(), files.cend(),
                                 [&file](const TReleaseFile &f) { return f.targetName == file.targetName; });
    return std::none_of(at == files.cend() ? at : at + 1, files.cend(), [](const TReleaseFile &later) {
        return later.announcesRelease() && !(later.isOptional() && !QFileInfo::exists(later.source));
    });
}

// After Cancel no answer of the upload counts, only what the server holds:
// every byte went out, the server has as many, and its digest agrees
// where it computes one.
bool TRemoteTargetStep::provenWhole(const QString &source, const QString &name)
{
    const qint64 local = GetFileSize64(source);
    if (local < 0 || m_bytesSent < local || !arrivedWhole(source, name))
        return false;
    m_verification = u"size"_s;
    const QList<TDigestKind> kinds = m_target->digestKinds();
    if (kinds.isEmpty())
        return true;
    const TDigestKind kind = m_digests.choose(source, kinds);
    const QString wanted = m_digests.of(source, kind);
    QString remote;
    if (wanted.isEmpty() || !m_target->digest(name, kind, remote).ok() || remote.compare(wanted, Qt::CaseInsensitive) != 0)
        return false;
    m_verification = digestKey(kind);
    return true;
}

// The server's file of that name has the local file's size and digest: it
// stays as it is, time included.
bool TRemoteTargetStep::keptUnchanged(const TReleaseFile &file)
{
    if (!m_skipUnchanged || !m_copyFiles)
        return false;
    const qint64 size = GetFileSize64(file.source);
    const auto there = std::find_if(m_listing.cbegin(), m_listing.cend(), [&](const TRemoteEntry &entry) {
        return entry.name == file.targetName;
    });
    if (there == m_listing.cend() || size < 0 || there->size != size)
        return false;
    const QList<TDigestKind> kinds = proofDigests();
    if (kinds.isEmpty())
        return false;
    const TDigestKind kind = m_digests.choose(file.source, kinds);
    const QString local = m_digests.of(file.source, kind);
    QString remote;
    if (local.isEmpty() || !m_target->digest(file.targetName, kind, remote).ok()
        || remote.compare(local, Qt::CaseInsensitive) != 0)
        return false;
    m_sink->status(SafeFormat(tx("  Unchanged, not sent again: %s (%s)"), {file.targetName, DigestName(kind)}));
    m_result.files.append({file.targetName, size, 0, digestKey(kind), {}});
    m_result.unchanged << file.targetName;
    return true;
}

// The digests the server computes that tell two files apart, strongest
// first; CRC-32 is a check for damage, and two builds of one size may
// share it.
QList<TDigestKind> TRemoteTargetStep::proofDigests()
{
    QList<TDigestKind> kinds = m_target->digestKinds();
    kinds.removeAll(TDigestKind::Crc32);
    if (!kinds.isEmpty())
        return kinds;
    if (!m_serversWithoutProof.contains(m_info.address))
        m_sink->status(
            tx("  The server computes no digest of its files: files of the same size are sent again"));
    m_serversWithoutProof.insert(m_info.address);
    return kinds;
}

// Sends the file under `name`. A copy that differs from the local file is
// sent again, a bounded number of times, and then fails.
TRemoteStatus TRemoteTargetStep::sendChecked(const TReleaseFile &file, const QString &name, bool verify)
{
    constexpr int kMaxResends = 2;
    for (int attempt = 0;; ++attempt) {
        m_bytesSent = 0;
        const TRemoteStatus sent = m_target->upload(file.source, name, [this](qint64 done, qint64 total) {
            m_bytesSent = done;
            m_sink->progress(done, total);
        });
        if (!sent.ok() || !verify || stopped())
            return sent;
        const TRemoteStatus same = this->verify(file.source, name);
        if (same.ok() || attempt >= kMaxResends || stopped())
            return same;
        const QString reason = SafeFormat(tx("%s differs from the local file; sending it again"), {name});
        fail(TFailure::Retryable, u"  ==> "_s + reason, reason.trimmed());
    }
}

// Compares the server's copy with the local file by the strongest digest
// the server computes, else by size. A server that can tell neither is
// believed.
TRemoteStatus TRemoteTargetStep::verify(const QString &source, const QString &name)
{
    const TRemoteStatus mismatch = TRemoteStatus::failure(tx("Checksum mismatch"), {}, ErrVerify);
    if (const QList<TDigestKind> kinds = m_target->digestKinds(); !kinds.isEmpty()) {
        const TDigestKind kind = m_digests.choose(source, kinds);
        const QString local = m_digests.of(source, kind);
        QString remote;
        if (!local.isEmpty() && m_target->digest(name, kind, remote).ok()) {
            noteVerification(DigestName(kind));
            m_verification = digestKey(kind);
            return remote.compare(local, Qt::CaseInsensitive) == 0 ? TRemoteStatus::success() : mismatch;
        }
    }
    qint64 bytes = 0;
    if (!m_target->size(name, bytes).ok())
        return TRemoteStatus::success();
    noteVerification(tx("size"));
    m_verification = u"size"_s;
    return bytes == GetFileSize64(source) ? TRemoteStatus::success() : mismatch;
}

void TRemoteTargetStep::noteVerification(const QString &method)
{
    const QString key = m_info.address + u'|' + method;
    if (m_verificationTold.contains(key))
        return;
    m_verificationTold.insert(key);
    m_sink->status(SafeFormat(tx("  Uploads are verified by %s"), {method}));
}

bool TRemoteTargetStep::arrivedWhole(const QString &source, const QString &name)
{
    qint64 bytes = -1;
    return m_target->size(name, bytes).ok() && bytes == GetFileSize64(source);
}

// Some servers will not rename over an existing name: the old file goes
// first, and the new one takes its place at once.
TRemoteStatus TRemoteTargetStep::putInPlace(const QString &temporary, const QString &name)
{
    if (const TRemoteStatus renamed = m_target->rename(temporary, name); renamed.ok())
        return renamed;
    (void)m_target->remove(name);
    return m_target->rename(temporary, name);
}

// Whether the server renames `temporary` to another name of ours; what
// was renamed is removed either way.
bool TRemoteTargetStep::renamesElsewhere(const QString &temporary, const QString &other)
{
    if (!m_target->rename(temporary, other).ok())
        return false;
    (void)m_target->remove(other);
    return true;
}

TRemoteStatus TRemoteTargetStep::stampTime(const QString &source, const QString &name)
{
    const TRemoteStatus stamped = m_target->setTime(name, uploadTime(source));
    if (stamped.ok())
        return stamped;
    if (stamped.kind != TRemoteStatusKind::Unsupported)
        return TRemoteStatus::failure(CopyErrorText(ErrTimestamp), {}, ErrTimestamp);
    // The files are there all the same: said once per server, not per file.
    if (!m_serversWithoutTimes.contains(m_info.address))
        m_sink->status(tx("  The server cannot set file times"));
    m_serversWithoutTimes.insert(m_info.address);
    return TRemoteStatus::success();
}

void TRemoteTargetStep::recordFile(const TReleaseFile &file, const TRemoteStatus &result)
{
    TFileResult record;
    record.name = file.targetName;
    record.bytes = QFileInfo(file.source).size();
    record.milliseconds = m_uploadStart.elapsed();
    record.verification = m_verification;
    if (!result.ok())
        record.error = result.text;
    m_result.files.append(record);
}

void TRemoteTargetStep::logResult(const TRemoteStatus &result)
{
    if (result.ok())
        ++m_result.filesSent;
    else
        fail(uploadFailure(result), u"  ==> "_s + result.text, result.text.trimmed());
    // The upload that ran at Cancel has said it for the run.
    m_cancelLogged = m_cancelLogged || (!result.ok() && stopped());
    m_sink->logLine(4, tx("  Elapsed time:") + u' ' + FormatElapsedTime(m_uploadStart.elapsed()));
}

} // namespace relayon
