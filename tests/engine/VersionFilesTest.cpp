/*
 * Checks that UpdateVersionFiles rewrites two files in a folder: the .ver file gets the new
 * version, while the .loc file keeps its first line, the download location, and gets the new
 * release's file name as its second. The tests write an old pair, call update and compare raw
 * bytes, so no decoding in the test can hide a change.
 */
#include "engine/VersionFiles.h"

#include "testsupport/RecordingHost.h"
#include "testsupport/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened distinct from an empty one in a failed
    // comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Succeeds only if the call returns true and also sets versionInfoAvailable. Of the release path,
// only the file name is expected in the .loc file.
bool update(const QString &folder)
{
    test::RecordingHost host;
    TRunReporter reporter(host, false);
    TReleaseState state;
    state.releaseFile = u"/build/MyAppSetup-4.7.exe"_s;
    return UpdateVersionFiles(reporter, folder + u"/myapp"_s, u"4.7.3.12"_s, state) && state.versionInfoAvailable;
}

} // namespace

TEST(VersionFilesTest, TheDownloadLocationKeepsItsBytesInAnyCodePage)
{
    const QByteArray cases[] = {
        "https://example.org/dl/",
        "\\\\server\\m\xfcller\\downloads", // Latin-1
        "\xc3\xa4rger/\xce\xa9mega",         // UTF-8
        "\x81\x40\xfe ok",                  // bytes no code page decodes alike
    };
    for (const QByteArray &first : cases) {
        SCOPED_TRACE(first.toHex().toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(writeAll(dir.filePath(u"myapp.ver"_s), "4.6\r\n"));
        // The old lines end in LF alone and the expected ones in CR LF: the location's bytes are
        // kept, its line ending is not.
        ASSERT_TRUE(writeAll(dir.filePath(u"myapp.loc"_s), first + "\nMyAppSetup-4.6.exe\n"));
        ASSERT_TRUE(update(dir.path()));
        EXPECT_EQ(readAll(dir.filePath(u"myapp.loc"_s)), first + "\r\nMyAppSetup-4.7.exe\r\n");
    }
}

// A web folder where the author may rewrite the version files but not
// create new files: a tmpfs with no inode to spare when the tests run as
// root (root ignores permission bits), else a folder without write access.
TEST(VersionFilesTest, AFolderThatTakesNoNewFilesStillGetsTheVersionFilesRewritten)
{
    test::SmallFileSystem tmpfs(1024 * 1024, 3); // the folder itself, .ver and .loc
    QTemporaryDir plain;
    const bool root = ::geteuid() == 0;
    if (root && !tmpfs.isMounted())
        GTEST_SKIP() << tmpfs.reason().toStdString();
    const QString folder = root ? tmpfs.path() : plain.path();
    // The old contents are longer than the new ones, so a rewrite in place that did not cut the
    // file would leave a tail behind. Both files must exist before the folder is closed to new
    // ones.
    ASSERT_TRUE(writeAll(folder + u"/myapp.ver"_s, "4.6.9.9999 and a long old line\r\n"));
    ASSERT_TRUE(writeAll(folder + u"/myapp.loc"_s, "https://example.org/dl/\r\nMyAppSetup-4.6.9.9999-long.exe\r\n"));
    if (root)
        ASSERT_FALSE(writeAll(folder + u"/probe"_s, "x")) << "the file system still takes new files";
    else
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const bool updated = update(folder);
    // Without write access the temporary folder could not be emptied and removed at the end of the
    // test.
    if (!root)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(updated);
    EXPECT_EQ(readAll(folder + u"/myapp.ver"_s), QByteArray("4.7.3.12\r\n"));
    EXPECT_EQ(readAll(folder + u"/myapp.loc"_s), QByteArray("https://example.org/dl/\r\nMyAppSetup-4.7.exe\r\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file was left";
}
