#include "base/FileWriting.h"
#include "crypt/FileDigests.h"

#include "base/InOutError.h"
#include "testsupport/ToolDigest.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ToolDigest;

TEST(Checksums, DigestsMatchIndependentToolsAcrossBlockBoundaries)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty.bin"_s);
    QFile(empty).open(QIODevice::WriteOnly);
    const TReleaseDigests none = HashFileMd5Sha256(empty, 4096);
    EXPECT_EQ(none.md5, u"d41d8cd98f00b204e9800998ecf8427e"_s);
    EXPECT_EQ(none.sha256, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);

    const QString data = dir.filePath(u"setup.exe"_s);
    QFile f(data);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(3 * 65536 + 17, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    f.write(bytes);
    f.close();
    for (qint64 block : {qint64(4096), qint64(65536), qint64(32 * 1024 * 1024)}) {
        const TReleaseDigests d = HashFileMd5Sha256(data, block);
        EXPECT_EQ(d.md5, ToolDigest(u"md5sum"_s, data));
        EXPECT_EQ(d.sha256, ToolDigest(u"sha256sum"_s, data));
    }
    EXPECT_EQ(HashFile(THashAlgorithm::Sha1, data, 4096), ToolDigest(u"sha1sum"_s, data));
    const QString check = dir.filePath(u"check.txt"_s);
    WriteOneLineFile(check, u"123456789"_s);
    QFile::resize(check, 9); // the check value is of the nine digits alone
    EXPECT_EQ(HashFile(THashAlgorithm::Crc32, check, 4), u"cbf43926"_s) << "the CRC-32 check value";
    EXPECT_FALSE(HashFileMd5Sha256(dir.filePath(u"missing"_s), 4096).valid());
}

TEST(Checksums, OneLineFilesReplaceOldOnesAndFailuresThrow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"setup.md5"_s);
    // Longer than the line that follows, so a rest of the old text would show in the exact
    // comparison.
    WriteTextFile(file, {u"old"_s, u"lines"_s});
    WriteOneLineFile(file, u"abc123"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc123\r\n"));
    EXPECT_THROW(WriteOneLineFile(dir.filePath(u"missing/x.md5"_s), u"x"_s), EInOutError);
}
