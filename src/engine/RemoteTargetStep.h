#pragma once

#include "engine/LocalDigests.h"
#include "engine/ReleaseFiles.h"
#include "engine/RunSummary.h"
#include "engine/TargetSink.h"
#include "remote/RemoteTarget.h"
#include "tasks/CopyTask.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace relayon {

// What one step publishes to one remote target: a release, or a page.
struct TRemoteStepInput {
    QString folder;               // the remote folder, made when missing
    QList<TReleaseFile> files;    // in the order they are sent
    QString cleanupPattern;       // empty: nothing is removed (pages)
    int keepVersion = 0;
    bool temporaryNames = true;   // each file arrives under TemporaryName() first
    QString runToken;             // of the run, for TemporaryName()
    bool verify = true;           // each upload is compared with the local file
    QString releaseFile;          // the setup as sent, with the digests the run made of it
    TReleaseDigests releaseDigests;
};

// Publishes to one remote target of any protocol, so that the folder always
// holds a complete release: connects, enters (or makes) the remote folder,
// uploads the files one by one (each under a temporary name, compared with
// the local file, then renamed into place and stamped with the local
// file's time), then the version files if everything else arrived, and
// last removes earlier versions if the release arrived whole.
class TRemoteTargetStep {
public:
    TRemoteTargetStep(const CopyTask &task, bool copyFiles);

    // How the target fared: the files sent or tried, in order, and every
    // failure with its kind. Not reached when it could not connect or
    // enter the remote folder, or a password was not given; the caller
    // then skips the server. After Cancel nothing more is sent to any
    // server, and that is no failure of the server. What it does goes to
    // `sink` as it happens; the result names no target (the caller does).
    TTargetResult publish(TRemoteTarget &target, const TRemoteStepInput &input, TTargetSink &sink);
    // A file the server holds already with the same size and digest is not
    // sent again. A size alone proves nothing (a rebuilt setup often keeps
    // its size), so a server that computes no digest gets every file.
    void setSkipUnchanged(bool skip) { m_skipUnchanged = skip; }

private:
    bool connectAndEnter(const QString &folder, QString &failure, TTargetResult::TFailure &kind);
    void removeEarlierVersion(const QString &name);
    void deleteEarlierVersions(const TRemoteStepInput &input);
    void removeStaleTransfers(const TRemoteStepInput &input);
    // True when every file arrived.
    bool uploadAll(const TRemoteStepInput &input);
    TRemoteStatus upload(const TReleaseFile &file, const TRemoteStepInput &input);
    TRemoteStatus keptAfterCancel(const TReleaseFile &file, const QString &name, const TRemoteStatus &sent);
    TRemoteStatus placedAfterCancel(const TReleaseFile &file, const QString &temporary, const TRemoteStatus &sent,
                                    const QList<TReleaseFile> &files);
    static TRemoteStatus cancelledUpload(const TRemoteStatus &sent);
    static bool announcesAlone(const TReleaseFile &file, const QList<TReleaseFile> &files);
    bool provenWhole(const QString &source, const QString &name);
    bool keptUnchanged(const TReleaseFile &file);
    QList<TDigestKind> proofDigests();
    TRemoteStatus sendChecked(const TReleaseFile &file, const QString &name, bool verify);
    TRemoteStatus verify(const QString &source, const QString &name);
    bool renamesElsewhere(const QString &temporary, const QString &other);
    TRemoteStatus putInPlace(const QString &temporary, const QString &name);
    bool arrivedWhole(const QString &source, const QString &name);
    bool renamesFiles() const { return !m_serversWithoutRename.contains(m_info.address); }
    void noteVerification(const QString &method);
    TRemoteStatus stampTime(const QString &source, const QString &name);
    void logResult(const TRemoteStatus &result);
    void recordFile(const TReleaseFile &file, const TRemoteStatus &result);
    void failed(const QString &reason, TTargetResult::TFailure kind);
    void fail(TTargetResult::TFailure kind, const QString &line, const QString &reason);
    void noteFailure(TTargetResult::TFailure kind, const QString &reason);
    bool cancelled();
    bool stopped() const { return m_sink->cancelled(); }

    TTargetSink *m_sink = nullptr;     // of the target being served
    const CopyTask &m_task;
    bool m_copyFiles;
    TRemoteTarget *m_target = nullptr; // the target being served
    TRemoteTargetInfo m_info;
    QList<TRemoteEntry> m_listing;     // the remote folder as entered
    QElapsedTimer m_uploadStart;
    bool m_folderMissing = false;      // a simulation found no remote folder to enter
    QSet<QString> m_serversWithoutTimes;
    QSet<QString> m_serversWithoutRename;
    QSet<QString> m_verificationTold;
    TLocalDigests m_digests;
    bool m_cancelLogged = false;
    QString m_verification;            // how the file being sent was checked
    qint64 m_bytesSent = 0;            // of the running upload, as its progress told
    TTargetResult m_result;            // of the target being served
    bool m_skipUnchanged = false;
    QSet<QString> m_serversWithoutProof; // told once: their files are sent again
};

} // namespace relayon
