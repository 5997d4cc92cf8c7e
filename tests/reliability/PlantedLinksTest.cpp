#include "reliability/ReleaseTree.h"

#include "base/FileUtils.h"
#include "base/FileWriting.h"
#include "base/InOutError.h"
#include "ftp/FtpCommLog.h"
#include "tasks/TaskFile.h"
#include "testsupport/FileModes.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// A file of the runner's that another local user wants overwritten: a
// symbolic link to it in a folder both may write (a shared /tmp) is all
// it takes when a run writes through links.
class Victim {
public:
    Victim()
    {
        WriteFileOrFail(path(), kBytes);
        ::chmod(QFile::encodeName(path()).constData(), 0640);
    }

    QString path() const { return m_dir.filePath(u"bashrc"_s); }

    // Empty when it is as it was; else what changed.
    std::string changed() const
    {
        if (!QFileInfo::exists(path()))
            return "the victim is gone";
        const QByteArray bytes = ReadFile(path());
        if (bytes != kBytes)
            return "the victim was overwritten with: " + bytes.left(200).toStdString();
        struct stat st {};
        if (::stat(QFile::encodeName(path()).constData(), &st) != 0 || (st.st_mode & 07777) != 0640)
            return "the victim's mode changed";
        return {};
    }

    // Plants a link to the victim at `name`, in place of what was there:
    // another user's link where the test may make one (as root), else the
    // runner's own.
    bool plantAt(const QString &name, bool othersLink = true) const
    {
        QDir().mkpath(QFileInfo(name).absolutePath());
        ::unlink(QFile::encodeName(name).constData());
        const QByteArray link = QFile::encodeName(name);
        if (::symlink(QFile::encodeName(path()).constData(), link.constData()) != 0)
            return false;
        return !othersLink || !CanPlantOthersLinks() || ::lchown(link.constData(), kOtherUser, kOtherUser) == 0;
    }

    static bool CanPlantOthersLinks() { return ::geteuid() == 0; }
    static constexpr uid_t kOtherUser = 65534;

private:
    static constexpr const char *kBytes = "export PATH=$HOME/bin:$PATH\n";
    QTemporaryDir m_dir;
};

bool isLink(const QString &name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFile(const QString &name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What stands at a name after the run: its file, or nothing (a temporary
// that took its final name).
enum class TAfterRun { File, Gone };

// How a run treats a link at a name: a state file, the report or the log
// keeps a link of the runner's own as a link and refuses another user's;
// a temporary name or a copy into a folder replaces whatever link stands
// there.
enum class TLinkRule { KeptOrRefused, Replaced };

// A name a real run writes, relative to the release tree; `append` runs
// with -append (the log is written in place then).
struct WrittenName {
    const char *id; // the test's name
    const char *what;
    QString name;
    TAfterRun after = TAfterRun::File;
    bool append = false;
    TLinkRule rule = TLinkRule::KeptOrRefused;
};

void PrintTo(const WrittenName &row, std::ostream *os)
{
    *os << row.what;
}

const QString kTaskFile = u"tasks/myapp.rlt"_s;

// Every state file, the report, the log and the temporaries a signed run
// with checksum lists, a page, a local folder and a server writes.
const WrittenName kWrittenNames[] = {
    {"Report", "the run report", u"shared/run.json"_s},
    {"AppendedLog", "the run log, appended to", u"tasks/myapp.log"_s, TAfterRun::File, true},
    {"LogReplacement", "the run log's replacement", u"tasks/.myapp.log.part"_s, TAfterRun::Gone, false, TLinkRule::Replaced},
    {"VersionFile", "the version file", u"web/myapp.ver"_s},
    {"LocationFile", "the download location file", u"web/myapp.loc"_s},
    {"Md5File", "the MD5 file", u"build/MyAppSetup-4.7.0312.md5"_s},
    {"Sha256File", "the SHA256 file", u"build/MyAppSetup-4.7.0312.sha256"_s},
    {"Sha256List", "the SHA256 list", u"build/MyAppSetup-4.7.0312.sha256sums"_s},
    {"Md5List", "the MD5 list", u"build/MyAppSetup-4.7.0312.md5sums"_s},
    {"Signature", "the signature", u"build/MyAppSetup-4.7.0312.exe.sig"_s, TAfterRun::File, false, TLinkRule::Replaced},
    {"Page", "the page", u"web/download.html"_s},
    {"UpdatedTemplate", "the updated template", u"web/download.htt.tmp"_s, TAfterRun::Gone, false, TLinkRule::Replaced},
    {"VersionedCopy", "the release's versioned copy", u"build/MyAppSetup-4.7.0312.exe"_s, TAfterRun::File, false, TLinkRule::Replaced},
    {"TargetCopy", "a target folder's copy", u"out/MyAppSetup-4.7.0312.exe"_s, TAfterRun::File, false, TLinkRule::Replaced},
    {"TargetVersionFile", "a target folder's version file", u"out/myapp.ver"_s, TAfterRun::File, false, TLinkRule::Replaced},
    {"SavedTaskFile", "the task file, saved", kTaskFile},
};

// A signed release with checksum lists, a page, a local folder, a server
// and a run report in a folder others may write.
class SignedRelease : public ReleaseTree {
protected:
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        RELAYON_REQUIRE_FTP_SERVER(m_server);
        signWith(m_gpg);
        if (HasFatalFailure())
            return;
        WriteFileOrFail(root + u"/web/download.htt"_s,
                        "<!-- #var\r\nmyapp-vers =\r\n-->\r\n<p><a href=\"[%myapp-setup]\">[%myapp-vers]</a></p>\r\n");
        WriteFileOrFail(root + u"/tasks/myapp.log"_s, "An earlier run\r\n");
        task.CreateChecksumList = true;
        task.ReportFile = root + u"/shared/run.json"_s;
        task.TargetDirs = {{root + u"/out"_s, true}};
        publishTo(TaskServerFor(m_server, 0));
        task.HtmlPages = {{root + u"/web/download.htt"_s, {0, QString()}}};
        QDir().mkpath(root + u"/shared"_s);
        QDir().mkpath(root + u"/out"_s);
    }

    ProcessResult runTask(bool append = false)
    {
        const QStringList options = append ? QStringList{u"-append"_s} : QStringList();
        return relayon.run(QStringList{u"-force"_s, u"-continue"_s} + options + QStringList{taskFile()});
    }

    FtpTestServer m_server;
    GpgHome m_gpg;
};

class PlantedLinks : public SignedRelease, public ::testing::WithParamInterface<WrittenName> {};

} // namespace

// The report carries what the log carries (servers, users, folders,
// errors) and is as private: its owner's alone, also where an earlier
// program made it readable by all. The files a release publishes keep the
// modes they had or get the usual ones.
TEST_F(SignedRelease, TheReportIsAsPrivateAsTheLogAndPublishedFilesKeepTheirModes)
{
    const ScopedUmask umask(022);
    saveTask();
    ASSERT_TRUE(QFile::remove(root + u"/tasks/myapp.log"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(root + u"/web/myapp.ver"_s).constData(), 0664), 0);
    const QString report = root + u"/shared/run.json"_s;
    for (const bool earlierReport : {false, true}) {
        SCOPED_TRACE(earlierReport ? "over a report readable by all" : "a new report");
        if (earlierReport) {
            ASSERT_EQ(::chmod(QFile::encodeName(report).constData(), 0644), 0);
        }
        const ProcessResult r = runTask();
        ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
        EXPECT_EQ(ModeOf(report), 0600);
        EXPECT_EQ(ModeOf(root + u"/tasks/myapp.log"_s), 0600);
        EXPECT_EQ(ModeOf(root + u"/web/myapp.ver"_s), 0664);
        for (const QString &name : {u"web/myapp.loc"_s, u"web/download.html"_s, u"build/MyAppSetup-4.7.0312.sha256"_s,
                                   u"build/MyAppSetup-4.7.0312.sha256sums"_s, u"build/MyAppSetup-4.7.0312.exe.sig"_s})
            EXPECT_EQ(ModeOf(root + u'/' + name), 0644) << name.toStdString();
    }
}

// Another user's link at a name the run writes never makes it write what
// the link names: a state file, the report or the log refuses it with a
// clear error and leaves it be; a temporary name or a copy replaces it.
TEST_P(PlantedLinks, AnotherUsersLinkIsNeverWrittenThrough)
{
    if (!Victim::CanPlantOthersLinks())
        GTEST_SKIP() << "another user's link needs root to be planted";
    const WrittenName &row = GetParam();
    const QString name = root + u'/' + row.name;
    const QString refusal = u"The name is a symbolic link of another user's, which is never written through"_s;
    Victim victim;
    if (row.name == kTaskFile) {
        ASSERT_TRUE(victim.plantAt(name));
        QString error;
        EXPECT_FALSE(SaveTaskAs(task, taskFile(), &error));
        EXPECT_TRUE(error.contains(refusal)) << error.toStdString();
        EXPECT_EQ(victim.changed(), "");
        EXPECT_TRUE(isLink(name)) << "the link is left as it was";
        return;
    }
    saveTask();
    ASSERT_TRUE(victim.plantAt(name));
    const ProcessResult r = runTask(row.append);
    EXPECT_EQ(victim.changed(), "");
    if (row.rule == TLinkRule::KeptOrRefused) {
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(r.err.contains(refusal)) << describe(r, logText());
        EXPECT_TRUE(isLink(name)) << "the link is left as it was";
        return;
    }
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    if (row.after == TAfterRun::File)
        EXPECT_TRUE(isFile(name) && QFileInfo(name).size() > 0) << "the run did not write its own file there";
    else
        EXPECT_FALSE(QFileInfo::exists(name) || isLink(name)) << "something stayed behind";
}

// A link the user made himself (settings kept in a dotfiles folder, a
// version file linked into a web folder) stays a link, and the file it names
// gets the run's content; temporaries and copies still replace it.
TEST_P(PlantedLinks, TheUsersOwnLinkStaysALink)
{
    const WrittenName &row = GetParam();
    const QString name = root + u'/' + row.name;
    Victim linked;
    if (row.name == kTaskFile) {
        ASSERT_TRUE(linked.plantAt(name, false));
        saveTask();
        EXPECT_TRUE(isLink(name));
        EXPECT_NE(linked.changed(), "") << "the saved task went to the file the link names";
        return;
    }
    saveTask();
    ASSERT_TRUE(linked.plantAt(name, false));
    const ProcessResult r = runTask(row.append);
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    if (row.rule == TLinkRule::KeptOrRefused) {
        EXPECT_TRUE(isLink(name)) << "the link stays a link";
        EXPECT_NE(linked.changed(), "") << "the run wrote the file the link names";
        return;
    }
    EXPECT_EQ(linked.changed(), "");
    if (row.after == TAfterRun::File)
        EXPECT_TRUE(isFile(name) && QFileInfo(name).size() > 0) << "the run did not write its own file there";
    else
        EXPECT_FALSE(QFileInfo::exists(name) || isLink(name)) << "something stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedLinks, ::testing::ValuesIn(kWrittenNames),
                         [](const ::testing::TestParamInfo<WrittenName> &param) { return param.param.id; });

// The writers below the run, where a run cannot show them: the
// communication log, a copy's temporary name (it carries the run's random
// token), and a version file rewritten in place in a folder that takes no
// new files.
TEST(PlantedLinksBelowTheRun, NoWriterFollowsALinkAtItsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (Victim::CanPlantOthersLinks()) {
        SCOPED_TRACE("the communication log");
        Victim victim;
        const QString name = dir.filePath(u"ftp.log"_s);
        ASSERT_TRUE(victim.plantAt(name));
        TFtpCommLog log;
        ASSERT_TRUE(log.setFileName(name));
        log.setActive(true);
        log.status(u"connected"_s);
        log.setActive(false);
        EXPECT_EQ(victim.changed(), "");
        EXPECT_TRUE(isLink(name)) << "another user's link is left as it was";
    }
    {
        SCOPED_TRACE("a copy's temporary name");
        Victim victim;
        const QString source = dir.filePath(u"Setup.exe"_s);
        WriteFileOrFail(source, "the release");
        const QString temporary = dir.filePath(u"out/.Setup.exe.1234abcd.part"_s);
        QDir().mkpath(dir.filePath(u"out"_s));
        ASSERT_TRUE(victim.plantAt(temporary));
        CopyFileVia(source, dir.filePath(u"out/Setup.exe"_s), QFileInfo(temporary).fileName());
        EXPECT_EQ(victim.changed(), "");
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_EQ(ReadFile(dir.filePath(u"out/Setup.exe"_s)), QByteArray("the release"));
    }
    {
        SCOPED_TRACE("a version file in a folder that takes no new files");
        SmallFileSystem full(1024 * 1024, 2); // the folder and the link
        if (!full.isMounted()) {
            std::cout << "[  SKIPPED ] in-place rewrite: " << full.reason().toStdString() << '\n';
            return;
        }
        Victim victim;
        const QString name = full.path() + u"/myapp.ver"_s;
        ASSERT_TRUE(victim.plantAt(name));
        ASSERT_NE(ReplaceFile(full.path() + u"/probe"_s, "x"), 0) << "the file system still takes new files";
        EXPECT_THROW(WriteOneLineFile(name, u"4.7.3.12"_s), EInOutError);
        EXPECT_EQ(victim.changed(), "");
    }
}
