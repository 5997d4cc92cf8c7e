#include "ftp/FtpCopyUtils.h"

#include "base/ErrorCodes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "ftp/ExtFtp.h"
#include "platform/Translate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <memory>

#include <sys/stat.h>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr qint64 kVerifyInMemoryLimit = 52428800; // 50 MiB

// A hand-over stops the worker until the main thread, which looks for
// events every 10 ms, has run it: one per network block would take longer
// than the block itself. So counts go over a few times per second; the
// ones in between are held back, and the latest held count follows before
// the next announcement and when the work ends. Announcements and a count
// that completes the announced size always go at once.
constexpr qint64 kHandOverIntervalMs = 250;

struct THeldProgress {
    TFileAction action;
    qint64 count;
    bool speedLimit;
};

// The hand-overs of the worker thread this runs on.
struct THandOvers {
    QElapsedTimer sinceLast;
    qint64 phaseSize = -1;
    std::optional<THeldProgress> held;

    // The held count, to be handed over now.
    std::optional<THeldProgress> release()
    {
        sinceLast.invalidate();
        return std::exchange(held, std::nullopt);
    }
};

thread_local THandOvers t_handOvers;

} // namespace

TCopyThread::TCopyThread(const QString &sourceName, const QString &destName, int bufSize)
    : SourceName(sourceName), DestName(destName), SourceNameXL(MakeLongPath(sourceName)),
      m_bufSize(std::max(bufSize, 4096)), m_receiver(QCoreApplication::instance())
{
    setTempDir(QString());
}

TCopyThread::~TCopyThread()
{
    wait();
}

void TCopyThread::setTempDir(const QString &dir)
{
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        m_tmpDir = dir.endsWith(u'/') ? dir : dir + u'/';
    else
        m_tmpDir = QDir::tempPath() + u'/';
}

void TCopyThread::run()
{
    t_handOvers = {};
    const int error = work();
    // Before Done: the main thread stops serving hand-overs once it sees it.
    if (const std::optional<THeldProgress> held = t_handOvers.release())
        DoProgress(held->action, held->speedLimit, held->count);
    FinishThread(error);
}

int TCopyThread::work()
{
    return 0;
}

void TCopyThread::FinishThread(int error)
{
    if (m_sysError != 0)
        m_sysErrMsg = SafeFormat(tx("System error: %s"), {SysErrorMessage(m_sysError)});
    if (error != 0)
        m_error = error | m_errFlag;
    m_done = true;
}

void TCopyThread::CancelThread()
{
    m_userBreak = true;
}

void TCopyThread::DoProgress(TFileAction action, bool speedLimit, qint64 count)
{
    if (!OnProgress || !m_receiver)
        return;
    // Shown on the main thread; the worker waits until it has been.
    if (QThread::currentThread() == m_receiver->thread()) {
        OnProgress(action, count, speedLimit);
        return;
    }
    THandOvers &handOvers = t_handOvers;
    if (count < 0) {
        if (const std::optional<THeldProgress> held = handOvers.release())
            DoProgress(held->action, held->speedLimit, held->count);
        handOvers.phaseSize = -count;
    } else if (count != handOvers.phaseSize && handOvers.sinceLast.isValid()
               && handOvers.sinceLast.elapsed() < kHandOverIntervalMs) {
        handOvers.held = THeldProgress{action, count, speedLimit};
        return;
    }
    handOvers.held.reset();
    QMetaObject::invokeMethod(
        m_receiver, [this, action, count, speedLimit] { OnProgress(action, count, speedLimit); },
        Qt::BlockingQueuedConnection);
    handOvers.sinceLast.start();
}

int TCopyThread::CompareStreams(QIODevice &source, QIODevice &dest, bool speedLimit)
{
    DoProgress(TFileAction::acVerify, false, -source.size());
    if (source.size() != dest.size())
        return ErrClassError | ErrSizeMismatch;
    source.seek(0);
    dest.seek(0);
    QByteArray a(m_bufSize, Qt::Uninitialized);
    QByteArray b(m_bufSize, Qt::Uninitialized);
    qint64 done = 0;
    while (done < source.size()) {
        const qint64 want = std::min<qint64>(m_bufSize, source.size() - done);
        if (source.read(a.data(), want) != want) {
            m_sysErrMsg = source.errorString();
            return ErrClassError | ErrRead;
        }
        done += want;
        DoProgress(TFileAction::acVerify, speedLimit, done);
        if (dest.read(b.data(), want) != want) {
            m_sysErrMsg = dest.errorString();
            return ErrClassError2 | ErrRead;
        }
        if (m_userBreak)
            return ErrUserBreak;
        if (std::memcmp(a.constData(), b.constData(), size_t(want)) != 0)
            return ErrClassError | ErrContent;
    }
    return 0;
}

TWriteFtpThread::TWriteFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destDir,
                                 const QString &destName, bool verify, int bufSize)
    : TCopyThread(sourceName, destName, bufSize), m_ftp(ftp), m_destDir(destDir)
{
    m_verify = verify;
    m_ftp.ClearTransferAbort();
    m_ftp.InvalidateListing(); // the upload changes the folder's contents
    m_ftp.setOnWork([this](qint64 bytes) { DoProgress(TFileAction::acFtpWrite, true, bytes); });
}

TWriteFtpThread::~TWriteFtpThread()
{
    wait();
    m_ftp.setOnWork({});
}

int TWriteFtpThread::work()
{
    return UploadFile();
}

int TWriteFtpThread::UploadFile()
{
    if (!LongFileExists(SourceName))
        return ErrClassError | ErrOpen;
    if (DestName.isEmpty())
        return ErrClassError | ErrCreate;
    // A pipe or a device would never end (or never start) the upload.
    TFileData data;
    if (GetFileData(SourceName, data, true) != 0 || !S_ISREG(data.Attributes))
        return ErrClassError | ErrOpen;
    QFile source(SourceNameXL);
    if (!source.open(QIODevice::ReadOnly)) {
        m_sysErrMsg = source.errorString();
        return ErrClassError | ErrOpen;
    }
    DoProgress(TFileAction::acFtpWrite, false, -source.size());
    int result = m_ftp.Flush(source, DestName, false).code;
    m_fileSize = source.size();
    if (m_userBreak) {
        QThread::msleep(1000);
        result = ErrUserBreak;
    }
    if (m_verify && result == 0)
        result = VerifyUpload(source);
    return result;
}

int TWriteFtpThread::VerifyUpload(QIODevice &source)
{
    DoProgress(TFileAction::acVerify, false, -source.size());
    std::unique_ptr<QIODevice> copy;
    if (source.size() > kVerifyInMemoryLimit) {
        // A name of its own, made exclusively and readable by the owner
        // alone: a fixed name in a shared folder could be a link planted by
        // someone else. It goes when the copy is released.
        auto file = std::make_unique<QTemporaryFile>(TempDir() + u"relayon-compare-XXXXXX"_s);
        if (!file->open()) {
            m_sysErrMsg = file->errorString();
            return ErrClassError | ErrCreate;
        }
        copy = std::move(file);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        copy = std::move(buffer);
    }
    DoProgress(TFileAction::acFtpRead, false, -source.size());
    m_ftp.setOnWork([this](qint64 bytes) { DoProgress(TFileAction::acFtpRead, true, bytes); });
    int result = m_ftp.Fill(DestName, *copy).code;
    if (result == 0)
        result = CompareStreams(source, *copy, false);
    // The downloaded copy has served its purpose; leave no release-sized
    // file behind in the temporary folder.
    copy.reset();
    return result;
}

void TWriteFtpThread::CancelThread()
{
    m_userBreak = true;
    if (m_ftp.Connected()) {
        m_ftp.AbortTransfer();
        QThread::msleep(200);
    }
    // The worker hands its progress over by blocking calls, so only a
    // thread that keeps the interface serving may wait for it here.
    while (!Done() && m_ftp.serveInterface())
        QThread::msleep(10);
}

} // namespace relayon
