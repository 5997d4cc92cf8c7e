/*
 * Checks CopyFileWithTime on real files: content, modification time and permissions must reach the
 * destination, and the source must stay as it was. The helpers write a file in a known state,
 * capture that state for comparison and turn a thrown ECopyError into a value. The tests cover
 * both copy paths, the kernel's direct copy and the buffered loop, by placing source and
 * destination on the same or on different file systems. Others cover links at the destination,
 * times in the future, and failures, after which no partial or temporary file may remain.
 */
#include "base/FileUtils.h"

#include "testsupport/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// The nanoseconds are chosen so that a copy with a coarser time would differ. The date is long
// past, so the rule for future times does not touch it.
constexpr TFileTime kPast {1'600'000'000, 123'456'789};

// Repeatable data: bytes 0, 1 and 2 are 0, 31 and 62, and byte 9 is 279 % 251 = 28. The second
// term shifts the sequence by one every 4099 bytes, so misplaced or repeated blocks are likely to
// show.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 4099) % 251);
    return bytes;
}

// The system calls need the name as bytes in the file system's encoding. Callers use constData()
// within the same statement, while the temporary array still exists.
QByteArray nativeName(const QString &name)
{
    return QFile::encodeName(name);
}

// The defaulted comparison covers content, mode and time together, so one check detects a change
// in any of them.
struct FileState {
    QByteArray content;
    mode_t mode = 0;
    TFileTime lastWrite;
    bool operator==(const FileState &) const = default;
};

// Follows links, so for a link this is the state of its target. A file that cannot be read or
// found leaves the matching fields at their defaults and reports nothing.
FileState stateOf(const QString &name)
{
    FileState state;
    QFile file(name);
    if (file.open(QIODevice::ReadOnly))
        state.content = file.readAll();
    struct stat st {};
    if (::stat(nativeName(name).constData(), &st) == 0) {
        // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
        // type.
        state.mode = st.st_mode & 07777;
        state.lastWrite = FileTimeFromTimespec(st.st_mtim);
    }
    return state;
}

// The time is set last, because writing changes it, and the data may reach the file only on close.
// A failed ASSERT here leaves just this helper, and the calling test goes on.
void writeFile(const QString &name, const QByteArray &content, mode_t mode, TFileTime lastWrite = kPast)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    ASSERT_EQ(::chmod(nativeName(name).constData(), mode), 0);
    ASSERT_EQ(SetFileLastWrite(name, lastWrite, false), 0);
}

// An empty result means that the copy succeeded. Exceptions of other types pass through. With
// attributes at -1 the copy takes the source's mode, otherwise the one given.
std::optional<ECopyError> copyError(const QString &source, const QString &dest, int attributes = -1)
{
    try {
        CopyFileWithTime(source, dest, attributes);
    } catch (const ECopyError &e) {
        return e;
    }
    return std::nullopt;
}

// Does not follow links, so a dangling link counts as existing too.
bool exists(const QString &name)
{
    struct stat st {};
    return ::lstat(nativeName(name).constData(), &st) == 0;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder, which is
// removed with the fixture.
class CopyFileWithTimeTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CopyFileWithTimeTest, CarriesContentTimeAndMode)
{
    // A folder on another file system makes the kernel refuse the direct
    // copy, so the buffered loop does the work there.
    QTemporaryDir otherFs(u"/dev/shm/relayon-copy-XXXXXX"_s);
    // Without a usable folder in /dev/shm, the cases marked as buffered still run, but within one
    // file system.
    const QString elsewhere = otherFs.isValid() ? otherFs.path() : m_dir.path();
    struct Case {
        const char *label;
        qint64 size;
        mode_t mode;
        int attributes;
        mode_t expectedMode;
        QString destFolder;
    };
    const qint64 buffer = CopyBufferSize;
    // The sizes cover an empty file, an exact multiple of the buffer and a multiple with 17 bytes
    // left over. With 0444 the data must be written although the finished copy is read-only.
    const std::vector<Case> cases = {
        {"empty", 0, 0644, -1, 0644, m_dir.path()},
        {"read-only source", 1000, 0444, -1, 0444, m_dir.path()},
        {"several buffers and a rest", 3 * buffer + 17, 0755, -1, 0755, m_dir.path()},
        {"whole buffers", 2 * buffer, 0640, -1, 0640, m_dir.path()},
        {"permissions given", 10, 0644, 0600, 0600, m_dir.path()},
        {"buffered, several buffers", 3 * buffer + 17, 0750, -1, 0750, elsewhere},
        {"buffered, whole buffers", 2 * buffer, 0444, -1, 0444, elsewhere},
        {"buffered, empty", 0, 0644, -1, 0644, elsewhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString source = path(u"source"_s);
        const QString dest = c.destFolder + u"/copy"_s;
        // Removes the copy left by an earlier case in the same folder, so each case creates its
        // destination anew. ENOENT is fine, since there may be none yet.
        ASSERT_TRUE(::unlink(nativeName(dest).constData()) == 0 || errno == ENOENT);
        writeFile(source, pattern(c.size), c.mode);
        const FileState before = stateOf(source);
        ASSERT_FALSE(copyError(source, dest, c.attributes));
        const FileState copy = stateOf(dest);
        // Compared inside EXPECT_TRUE so that a failure does not print the whole content, which
        // can be several buffers long.
        EXPECT_TRUE(copy.content == before.content);
        EXPECT_EQ(copy.lastWrite, kPast) << "to the nanosecond";
        EXPECT_EQ(copy.mode, c.expectedMode);
        EXPECT_EQ(stateOf(source), before);
        ::chmod(nativeName(source).constData(), 0644);
    }
}

TEST_F(CopyFileWithTimeTest, ReplacesReadOnlyDestination)
{
    const QString source = path(u"source"_s);
    const QString dest = path(u"dest"_s);
    writeFile(source, "new", 0644);
    // Read-only, longer than the source, and different in time and mode, so anything kept from the
    // old file shows in the comparison.
    writeFile(dest, "older and longer content", 0444, {1'000'000'000, 0});
    ASSERT_FALSE(copyError(source, dest));
    EXPECT_EQ(stateOf(dest), stateOf(source));
}

TEST_F(CopyFileWithTimeTest, FutureTimeBecomesNow)
{
    struct Case {
        qint64 ahead; // seconds after now
        bool clamped;
    };
    const qint64 day = 24 * 60 * 60;
    // A time 23 hours ahead is kept and one 48 hours ahead is replaced, so the tolerance lies
    // between the two. A time ten years back stays as it is.
    for (const Case c : {Case {2 * day, true}, Case {day - 3600, false}, Case {-10 * 365 * day, false}}) {
        SCOPED_TRACE(c.ahead);
        const QString source = path(u"source"_s);
        const QString dest = path(u"dest"_s);
        const TFileTime stamp {CurrentFileTime().Seconds + c.ahead, 0};
        writeFile(source, "x", 0644, stamp);
        const TFileTime before = CurrentFileTime();
        ASSERT_FALSE(copyError(source, dest));
        const TFileTime after = CurrentFileTime();
        const TFileTime copied = stateOf(dest).lastWrite;
        if (c.clamped) {
            // The current time is taken at some moment during the copy, so the result is only
            // known to lie between the two readings.
            EXPECT_GE(copied, before);
            EXPECT_LE(copied, after);
        } else {
            EXPECT_EQ(copied, stamp);
        }
    }
}

TEST_F(CopyFileWithTimeTest, SameFileUnderAnotherNameIsLeftAlone)
{
    const QString source = path(u"source"_s);
    writeFile(source, pattern(5000), 0644);
    const FileState before = stateOf(source);
    ASSERT_EQ(::link(nativeName(source).constData(), nativeName(path(u"hardlink"_s)).constData()), 0);
    ASSERT_EQ(::symlink("source", nativeName(path(u"symlink"_s)).constData()), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"sub"_s));
    // Four names for one file: the same path, a roundabout path, a hard link and a symbolic link.
    // Comparing path texts would recognise only the first.
    const QString names[] = {source, m_dir.path() + u"/./sub/../source"_s, path(u"hardlink"_s), path(u"symlink"_s)};
    for (const QString &dest : names) {
        SCOPED_TRACE(dest.toStdString());
        // The mode 0400 differs from the source's 0644, so a change of permissions would show even
        // if the content stayed intact. Both directions are tried, since either name may be the
        // source.
        EXPECT_FALSE(copyError(source, dest, 0400));
        EXPECT_FALSE(copyError(dest, source, 0400));
        EXPECT_EQ(stateOf(source), before) << "nothing truncated, re-dated or re-moded";
    }
}

// Whatever sits at the destination's name is replaced by the copy, never
// written through: a link planted there to another file, or a file that
// shares its data with another name by a hard link. Only the copy's own
// name changes, and no temporary file stays beside it.
TEST_F(CopyFileWithTimeTest, ReplacesWhatIsAtTheDestinationAndNeverWritesThroughIt)
{
    const QString source = path(u"source"_s);
    const QString victim = path(u"elsewhere/victim"_s);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"elsewhere"_s));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"target"_s));
    writeFile(source, pattern(3 * CopyBufferSize + 5), 0640);
    struct Case {
        const char *label;
        // Puts a link to the victim at the destination's name and returns 0 on success, as
        // symlink() and link() do.
        int (*plant)(const char *victim, const char *dest);
    };
    const Case cases[] = {
        {"symbolic link", [](const char *v, const char *d) { return ::symlink(v, d); }},
        {"hard link", [](const char *v, const char *d) { return ::link(v, d); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString dest = path(u"target/Setup.exe"_s);
        // Written anew in each round, because the end of the loop removes it. Its content, time
        // and mode all differ from the source's.
        writeFile(victim, "not to be touched", 0644, {1'000'000'000, 0});
        const FileState victimBefore = stateOf(victim);
        ASSERT_EQ(c.plant(nativeName(victim).constData(), nativeName(dest).constData()), 0);

        ASSERT_FALSE(copyError(source, dest));
        EXPECT_EQ(stateOf(victim), victimBefore);
        struct stat st {};
        // lstat looks at the name itself, where stat would follow a remaining symbolic link to the
        // victim.
        ASSERT_EQ(::lstat(nativeName(dest).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
        // A count of 1 shows that the copy no longer shares its data with the victim.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(stateOf(dest), stateOf(source));
        EXPECT_EQ(QDir(path(u"target"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"Setup.exe"_s});
        // Both names must be free for the next round, since link() and symlink() fail on an
        // existing name.
        ASSERT_EQ(::unlink(nativeName(dest).constData()), 0);
        ASSERT_EQ(::unlink(nativeName(victim).constData()), 0);
    }
}

TEST_F(CopyFileWithTimeTest, FailuresRaiseOneCopyErrorWithErrno)
{
    const QString source = path(u"source"_s);
    writeFile(source, "content", 0644);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder"_s));
    struct Case {
        QString source;
        QString dest;
        int code;
        QString message;
    };
    const QString missing = path(u"missing"_s);
    const QString folder = path(u"folder"_s);
    const QString unreachable = path(u"no/such/dest"_s);
    // Problems with the source are reported as not found, including a folder given as source, and
    // so is an empty destination, with the source's name in the message. Other destination
    // problems name the destination and keep the errno value.
    const std::vector<Case> cases = {
        {missing, path(u"dest"_s), ENOENT, u"File not found: \""_s + missing + u'"'},
        {source, u""_s, ENOENT, u"File not found: \""_s + source + u'"'},
        {folder, path(u"dest"_s), ENOENT, u"File not found: \""_s + folder + u'"'},
        {source, unreachable, ENOENT, u"Error creating \""_s + unreachable + u'"'},
        {source, folder, EISDIR, u"Error creating \""_s + folder + u'"'},
    };
    const FileState before = stateOf(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const std::optional<ECopyError> error = copyError(c.source, c.dest);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->ErrorCode(), c.code);
        EXPECT_EQ(error->message(), c.message);
    }
    // Two of the cases name this destination but have an unusable source, so it must not have been
    // created.
    EXPECT_FALSE(exists(path(u"dest"_s)));
    EXPECT_EQ(stateOf(source), before);
}

TEST_F(CopyFileWithTimeTest, DiskFullIsAWriteErrorAndLeavesNoPartialCopy)
{
    const test::SmallFileSystem small(1024 * 1024);
    if (!small.isMounted())
        GTEST_SKIP() << small.reason().toStdString();
    // From outside, the kernel refuses the direct copy across file systems
    // and the buffered loop meets the full disk; inside, the direct copy does.
    const QString outside = path(u"big"_s);
    const QString inside = small.path() + u"/medium"_s;
    // Neither copy fits in 1 MiB: the outside file alone has 2 MiB, and the inside one would need
    // 600 KiB twice, 1200 KiB in all.
    writeFile(outside, pattern(2 * 1024 * 1024), 0644);
    writeFile(inside, pattern(600 * 1024), 0644);
    for (const QString &source : {outside, inside}) {
        SCOPED_TRACE(source.toStdString());
        const QString dest = small.path() + u"/copy"_s;
        const FileState before = stateOf(source);
        const std::optional<ECopyError> error = copyError(source, dest);
        ASSERT_TRUE(error) << "a copy that did not fit must not pass for done";
        EXPECT_EQ(error->ErrorCode(), ENOSPC);
        // The message gives the destination as the caller named it.
        EXPECT_EQ(error->message(), u"Error writing to \""_s + dest + u'"');
        EXPECT_FALSE(exists(dest)) << "the incomplete copy is removed";
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // found.
        EXPECT_EQ(QDir(small.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"medium"_s})
            << "no temporary file is left";
        EXPECT_EQ(stateOf(source), before);
    }
}
