#pragma once

#include "engine/ReleaseFiles.h"
#include "engine/RunReporter.h"
#include "remote/RemoteTarget.h"
#include "tasks/CopyTask.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

namespace relayon {

// What one step publishes to one remote target: a release, or a page.
struct TRemoteStepInput {
    QString folder;               // the remote folder, made when missing
    QList<TReleaseFile> files;    // in the order they are sent
    QString cleanupPattern;       // empty: nothing is removed (pages)
    int keepVersion = 0;
};

// Publishes to one remote target of any protocol: connects, enters (or
// makes) the remote folder, removes earlier versions, uploads the files
// one by one, stamps each with the local file's time, logs each.
class TRemoteTargetStep {
public:
    TRemoteTargetStep(TRunReporter &reporter, const CopyTask &task, bool copyFiles);

    // False when it could not connect or enter the remote folder, or a
    // password was not given; the caller then skips the server. After
    // Cancel nothing more is sent to any server, and that is no failure of
    // the server.
    bool publish(TRemoteTarget &target, const TRemoteStepInput &input, quint32 &counter);

private:
    bool connectAndEnter(const QString &folder, QString &failure);
    void deleteEarlierVersions(const TRemoteStepInput &input);
    void uploadAll(const TRemoteStepInput &input, quint32 &counter);
    TRemoteStatus upload(const TReleaseFile &file);
    TRemoteStatus stampTime(const QString &source, const QString &name);
    void logResult(const TRemoteStatus &result, quint32 &counter);
    void failed(const QString &reason);
    bool cancelled();

    TRunReporter &m_reporter;
    TRunHost &m_host;
    const CopyTask &m_task;
    bool m_copyFiles;
    TRemoteTarget *m_target = nullptr; // the target being served
    TRemoteTargetInfo m_info;
    QList<TRemoteEntry> m_listing;     // the remote folder as entered
    QElapsedTimer m_uploadStart;
    bool m_folderMissing = false;      // a simulation found no remote folder to enter
    QSet<QString> m_serversWithoutTimes;
    bool m_cancelLogged = false;
};

} // namespace relayon
