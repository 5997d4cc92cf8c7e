#include "base/ErrorCodes.h"
#include "ftp/FtpCopyUtils.h"
#include "ftp/ExtFtp.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Runs the thread as the FTP step does: the main thread keeps serving the
// thread's progress calls until it is done.
int runToEnd(TWriteFtpThread &thread, std::vector<qint64> &progress)
{
    // Set before start() so that the first report is not missed. The vector is held by reference
    // and must outlive the thread; a later run with the same vector appends to it.
    thread.OnProgress = [&progress](TFileAction, qint64 count, bool) { progress.push_back(count); };
    thread.start();
    // A plain wait() here would stop the event processing that the progress calls depend on.
    while (!thread.Done()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // Done() can be seen before the thread has fully ended; the error code is read only after the
    // join.
    thread.wait();
    return thread.ErrorCode();
}

// Logged in to the test server and in its folder.
bool connectToFolder(TExtFtp &ftp, const FtpTestServer &server)
{
    TFtpParams par;
    par.Host = server.host();
    par.Port = server.port();
    par.Username = server.user();
    ftp.ApplyServerSettings(par);
    ftp.setPassword(server.password().toUtf8());
    return ftp.DoConnect(1, false).ok() && ftp.ChangeToDir(server.remoteDir()).ok();
}

} // namespace

TEST(UploadThread, UploadsVerifiesAndReportsItsErrorCodes)
{
    EnsureCoreApp();
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TExtFtp ftp;
    ASSERT_TRUE(connectToFolder(ftp, server));

    QTemporaryDir dir;
    const QString local = dir.filePath(u"setup.exe"_s);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2,097,157 bytes: the five extra ones keep the size from being a round multiple of 1024, so a
    // lost remainder changes it.
    f.write(QByteArray(2 * 1024 * 1024 + 5, 'R'));
    // Closing flushes the data; the thread opens the file by its name and must find it complete.
    f.close();

    std::vector<qint64> progress;
    TWriteFtpThread upload(ftp, local, QString(), u"setup.exe"_s, true, 262144);
    EXPECT_EQ(runToEnd(upload, progress), 0);
    EXPECT_EQ(upload.DestSize(), 2 * 1024 * 1024 + 5);
    ASSERT_FALSE(progress.empty());
    // The announcement is the negated size, so it cannot be mistaken for a count of bytes done and
    // does not add to the three matches counted below.
    EXPECT_EQ(progress.front(), -(2 * 1024 * 1024 + 5)) << "the size is announced first";
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 2 * 1024 * 1024 + 5), 3)
        << "the upload, the download for the check, and the comparison each reach the end";
    QFile arrived(server.rootDir() + u"/setup.exe"_s);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.size(), 2 * 1024 * 1024 + 5);

    TWriteFtpThread missing(ftp, dir.filePath(u"nothing.exe"_s), QString(), u"x.exe"_s, false, 262144);
    EXPECT_EQ(runToEnd(missing, progress), 0x1102);
    // The local file exists here, so the empty remote name is the only cause left for the error,
    // and its code differs from that of a missing file.
    TWriteFtpThread nameless(ftp, local, QString(), QString(), false, 262144);
    EXPECT_EQ(runToEnd(nameless, progress), 0x1101);
    ftp.Disconnect();
}

// A release too large to compare in memory is downloaded into a temporary
// file of its own name. A fixed name in a shared folder could be a link that
// someone else planted, and the download would overwrite where it leads.
TEST(UploadThread, VerifyingALargeReleaseNeverWritesThroughAPlantedName)
{
    EnsureCoreApp();
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TExtFtp ftp;
    ASSERT_TRUE(connectToFolder(ftp, server));

    QTemporaryDir dir;
    const QString local = dir.filePath(u"setup.exe"_s);
    const qint64 size = 50 * 1024 * 1024 + 7; // beyond what is compared in memory
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length to 52,428,807 bytes without writing that much data from the test.
        ASSERT_TRUE(f.resize(size));
    }
    const QString shared = dir.filePath(u"shared"_s);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"shared"_s));
    const QString victim = dir.filePath(u"victim.txt"_s);
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's file");
    }
    // The first is a fixed name, the second a name pattern taken literally, as a program would use
    // it if it did not fill in the X's. Writing through either link would change the victim file.
    for (const char *name : {"compare.tmp", "relayon-compare-XXXXXX"})
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                            QFile::encodeName(shared + u'/' + QString::fromLatin1(name)).constData()),
                  0);

    std::vector<qint64> progress;
    TWriteFtpThread upload(ftp, local, QString(), u"setup.exe"_s, true, 262144);
    // Must come before runToEnd, which starts the thread.
    upload.setTempDir(shared);
    EXPECT_EQ(runToEnd(upload, progress), 0) << upload.SysErrorMsg().toStdString();
    // The count of three shows that the download really took place; without it the victim file
    // would be untouched for the wrong reason.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), size), 3) << "uploaded, downloaded and compared";
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone else's file"));
    // Hidden and System entries are listed too, so a leftover copy with a dot name would also be
    // found. entryList sorts by name, which fixes the expected order.
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"compare.tmp"_s, u"relayon-compare-XXXXXX"_s}))
        << "the planted links stay and no downloaded copy is left";
    ftp.Disconnect();
}

// Cancel may come before the thread has begun its transfer (the window
// handles the click while the upload is being set up): the transfer stops
// at once all the same, and the next thread's upload is not cancelled by it.
TEST(UploadThread, ACancelBeforeTheTransferBeganStopsItAndNoLaterOne)
{
    EnsureCoreApp();
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TExtFtp ftp;
    QTemporaryDir dir;
    ASSERT_TRUE(connectToFolder(ftp, server));
    const QString local = dir.filePath(u"setup.exe"_s);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const qint64 size = 32 * 1024 * 1024;
    f.write(QByteArray(size, 'C'));
    f.close();

    std::vector<qint64> progress;
    TWriteFtpThread cancelled(ftp, local, QString(), u"cancelled.exe"_s, false, 262144);
    cancelled.CancelThread();
    EXPECT_EQ(runToEnd(cancelled, progress) & ErrMessageMask, ErrUserBreak);
    EXPECT_LT(QFileInfo(server.rootDir() + u"/cancelled.exe"_s).size(), size) << "the whole file went";

    TWriteFtpThread next(ftp, local, QString(), u"next.exe"_s, false, 262144);
    EXPECT_EQ(runToEnd(next, progress), 0);
    EXPECT_EQ(QFileInfo(server.rootDir() + u"/next.exe"_s).size(), size);
    ftp.Disconnect();
}
