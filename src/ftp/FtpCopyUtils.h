#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace relayon {

class TExtFtp;

enum class TFileAction {
    acNone,
    acCopy,
    acCompress,
    acUnCompress,
    acEncrypt,
    acDecrypt,
    acVerify,
    acZipVerify,
    acAddVerify,
    acFtpWrite,
    acFtpRead,
    acScan,
    acSegmentCopy
};

// A negative count announces a phase of that many bytes; a count of 0 or
// more is what is done of it.
using TFileProgressEvent = std::function<void(TFileAction action, qint64 count, bool speedLimit)>;

// A worker thread that moves one file. Progress reaches the thread that
// created it (the main thread) through blocking queued calls, a few per
// second; announcements, the count that completes a phase and the last
// count are always handed over. The main thread must keep processing
// events while it waits for the worker.
class TCopyThread : public QThread {
    Q_OBJECT
public:
    TCopyThread(const QString &sourceName, const QString &destName, int bufSize);
    ~TCopyThread() override;

    TFileProgressEvent OnProgress; // set before start()
    int ErrorCode() const { return m_error; }
    int ErrorType() const { return m_errFlag; }
    QString SysErrorMsg() const { return m_sysErrMsg; }
    QString TempDir() const { return m_tmpDir; }
    void setTempDir(const QString &dir);
    // The thread has finished its work.
    bool Done() const { return m_done.load(); }

    virtual void CancelThread();

protected:
    void run() override;
    virtual int work();
    void FinishThread(int error);
    void DoProgress(TFileAction action, bool speedLimit, qint64 count);
    // Compares two open devices block by block; 0 or an error code.
    int CompareStreams(class QIODevice &source, class QIODevice &dest, bool speedLimit);

    QString SourceName;
    QString DestName;
    QString SourceNameXL;
    int m_bufSize;
    std::atomic<bool> m_userBreak{false};
    int m_sysError = 0;
    QString m_sysErrMsg;
    bool m_verify = false;

private:
    QObject *m_receiver; // lives on the creating thread
    int m_error = 0;
    int m_errFlag = 0x1000;
    QString m_tmpDir;
    std::atomic<bool> m_done{false};
};

// Uploads one local file through the program's FTP client, optionally
// downloads it again and compares.
class TWriteFtpThread final : public TCopyThread {
    Q_OBJECT
public:
    TWriteFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destDir, const QString &destName,
                    bool verify, int bufSize);
    ~TWriteFtpThread() override;

    qint64 DestSize() const { return m_fileSize; }
    // Asks the upload to stop after the running transfer. On the thread
    // that set the client's interface wait it waits, keeping the interface
    // alive, until the thread is done; elsewhere the caller waits.
    void CancelThread() override;

protected:
    int work() override;

private:
    int UploadFile();
    int VerifyUpload(class QIODevice &source);

    TExtFtp &m_ftp;
    QString m_destDir;
    qint64 m_fileSize = 0;
};

} // namespace relayon
