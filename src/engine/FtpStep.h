#pragma once

#include "engine/RunReporter.h"
#include "tasks/CopyTask.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

namespace relayon {

class TExtFtp;
class TWriteFtpThread;

// What one FTP step publishes: a release to one FTP target, or a page.
struct TFtpStepInput {
    TFtpParams par;         // the server, taken as a copy
    QString subFolder;      // below the server's directory
    bool additionalFiles = false;
    bool versionInfo = false;
    QString locFile;
    QString verFile;
    QString mainFile;       // the release file or the generated page
    QString cleanupPattern; // empty in page mode
    int keepVersion = 0;
};

// Publishes to one FTP target: connects, enters (or makes) the remote
// folder, removes earlier versions, uploads the files one by one on an
// upload thread, stamps each with the local file's time, logs each.
class TFtpStep {
public:
    TFtpStep(TExtFtp &ftp, TRunReporter &reporter, const CopyTask &task, bool copyFiles);
    ~TFtpStep();
    TFtpStep(const TFtpStep &) = delete;
    TFtpStep &operator=(const TFtpStep &) = delete;

    // False when it could not connect or enter the remote folder, or a
    // password was not given; the caller then skips the server. After
    // Cancel nothing more is sent to any server, and that is no failure of
    // the server.
    bool CopyToFtpServer(const TFtpStepInput &input, quint32 &counter);

private:
    bool connectAndEnter(TFtpParams &par, QString &failure);
    void deleteEarlierVersions(const TFtpStepInput &input);
    void uploadAll(const TFtpStepInput &input, quint32 &counter);
    void upload(const QString &label, const QString &source, const QString &destName, quint32 &counter);
    int FtpUpload(const QString &source, const QString &destName);
    void LogFtpResult(int code, quint32 &counter);
    void failed(const QString &reason);
    bool cancelled();

    TExtFtp &m_ftp;
    TRunReporter &m_reporter;
    TRunHost &m_host;
    const CopyTask &m_task;
    bool m_copyFiles;
    QElapsedTimer m_uploadStart;
    qint64 m_size = 0;
    QString m_server; // "host:port" of the target being served
    bool m_folderMissing = false; // a simulation found no remote folder to enter
    QSet<QString> m_serversWithoutTimes;
    bool m_cancelLogged = false;
};

// Buffer of the upload threads.
inline constexpr int kUploadBufferSize = 262144;

} // namespace relayon
