// Task files as authors bring them (written on Windows, edited by hand, with
// odd values), run by the relayon executable: where the release lands and
// what the exit code says about it.

#include "reliability/ReleaseTree.h"
#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Paths below the release tree; "ftp/..." is below the server's folder.
struct TaskFileCase {
    const char *name;
    QStringList values;  // "Section/Key=Value", written over a task with one server and nothing to publish
    QStringList before;  // files made before the run
    QStringList present; // after the run
    QStringList absent;
    int exitCode;
    QStringList logLines; // each must be in the log, as often as listed
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TaskFileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Has to stay above kCases: both are initialized at run time in the order they are defined, and
// the table builds its paths from this value.
const QString kRelease = u"MyAppSetup-4.7.0312.exe"_s;

// Relative paths in a task start at the task file's folder, so Name=targets\download ends up in
// tasks/targets/download. The absent entries of WindowsPaths are what a run would make on Linux if
// it took the backslash as part of a name. Levels 0 and -3 both act as one version part, turning
// 4.7.0312 into 4. In the wildcard case, My-App1-4.6.exe and MyXAppY-4.6.exe would match the setup
// name read as a pattern and must survive; only My*App?-4.6.exe is an earlier release.
const TaskFileCase kCases[] = {
    {"WindowsPaths",
     {u"Global/VersionFile=..\\build\\App.exe"_s, u"Global/SetupFile=..\\build\\MyAppSetup.exe"_s,
      u"Global/VersionInfoFile=..\\web\\myapp"_s, u"Global/FileCount=1"_s, u"Files000/Name=..\\docs\\readme.txt"_s,
      u"Files000/Prefix=1"_s, u"Global/DirCount=1"_s, u"Directory000/Name=targets\\download"_s,
      u"Directory000/Levelinfo=1"_s, u"Global/FtpTargetCount=1"_s, u"FtpTarget000/FtpConnection=0"_s,
      u"FtpTarget000/Name=download\\win"_s, u"Global/WWWTargetCount=1"_s, u"WWWTarget000/FtpConnection=0"_s,
      u"WWWTarget000/Template=web\\sub\\page.htt"_s, u"WWWTarget000/Name=pages\\en"_s},
     {u"tasks/web/sub/page.htt"_s},
     {u"tasks/targets/download/"_s + kRelease, u"tasks/targets/download/myapp-readme.txt"_s,
      u"tasks/targets/download/myapp.ver"_s, u"tasks/web/sub/page.html"_s, u"ftp/download/win/"_s + kRelease,
      u"ftp/download/win/myapp-readme.txt"_s, u"ftp/pages/en/page.html"_s},
     {u"tasks/targets\\download"_s, u"ftp/download\\win"_s, u"ftp/pages\\en"_s},
     0,
     {}},
    {"MissingTemplate",
     {u"Global/WWWTargetCount=1"_s, u"WWWTarget000/FtpConnection=0"_s, u"WWWTarget000/Template=web/gone.htt"_s},
     {},
     {},
     {u"ftp/gone.html"_s},
     2,
     {}},
    {"FolderAsAdditionalFile",
     {u"Global/FileCount=1"_s, u"Files000/Name=../docs"_s, u"Global/DirCount=1"_s, u"Directory000/Name=out"_s,
      u"Global/FtpTargetCount=1"_s, u"FtpTarget000/FtpConnection=0"_s},
     {},
     {u"tasks/out/"_s + kRelease, u"ftp/"_s + kRelease},
     {u"tasks/out/docs"_s, u"ftp/docs"_s},
     2,
     {u"==> Copy error: \"{root}/docs\" is a folder, not a file"_s,
      u"==> Copy error: \"{root}/docs\" is a folder, not a file"_s}},
    {"VersionLevelZero",
     {u"Global/VersionLevel=0"_s, u"Global/DirCount=1"_s, u"Directory000/Name=out"_s},
     {},
     {u"build/MyAppSetup-4.exe"_s, u"tasks/out/MyAppSetup-4.exe"_s},
     {u"build/MyAppSetup-.exe"_s},
     0,
     {}},
    {"VersionLevelNegative",
     {u"Global/VersionLevel=-3"_s, u"Global/DirCount=1"_s, u"Directory000/Name=out"_s},
     {},
     {u"tasks/out/MyAppSetup-4.exe"_s},
     {u"build/MyAppSetup-.exe"_s},
     0,
     {}},
    // Only the version part of an earlier release's name varies.
    {"WildcardCharactersInTheSetupName",
     {u"Global/SetupFile=../build/My*App?.exe"_s, u"Global/DirCount=1"_s, u"Directory000/Name=out"_s,
      u"Global/FtpTargetCount=1"_s, u"FtpTarget000/FtpConnection=0"_s},
     {u"build/My*App?.exe"_s, u"tasks/out/My*App?-4.6.exe"_s, u"tasks/out/My-App1-4.6.exe"_s,
      u"tasks/out/MyXAppY-4.6.exe"_s, u"ftp/My*App?-4.6.exe"_s, u"ftp/My-App1-4.6.exe"_s, u"ftp/MyXAppY-4.6.exe"_s},
     {u"tasks/out/My*App?-4.7.0312.exe"_s, u"tasks/out/My-App1-4.6.exe"_s, u"tasks/out/MyXAppY-4.6.exe"_s,
      u"ftp/My*App?-4.7.0312.exe"_s, u"ftp/My-App1-4.6.exe"_s, u"ftp/MyXAppY-4.6.exe"_s},
     {u"tasks/out/My*App?-4.6.exe"_s, u"ftp/My*App?-4.6.exe"_s},
     0,
     {}},
};

class TaskFileRun : public ReleaseTree, public ::testing::WithParamInterface<TaskFileCase> {
protected:
    QString pathOf(const QString &name) const
    {
        // Dropping three characters keeps the slash: "ftp/download/win" becomes the server's
        // folder followed by "/download/win".
        if (name.startsWith(u"ftp/"_s))
            return m_server.rootDir() + name.mid(3);
        return root + u'/' + name;
    }

    // The task as the program writes it, with the case's values written
    // over it as an author would type them.
    void writeTask(const QStringList &values)
    {
        task.FtpServers = {TaskServerFor(m_server, 0)};
        task.AdditionalFiles.clear();
        task.CreateMd5 = false;
        saveTask();
        writeTaskValues(values);
    }

    // A member, because pathOf and writeTask need it as well as the test body. GoogleTest builds a
    // new fixture for every case, so no case sees files another one uploaded.
    FtpTestServer m_server;
};

TEST_P(TaskFileRun, PublishesWhereTheTaskSaysAndTellsByTheExitCode)
{
    RELAYON_REQUIRE_FTP_SERVER(m_server);
    const TaskFileCase &c = GetParam();
    for (const QString &name : c.before) {
        if (name.startsWith(u"ftp/"_s))
            ASSERT_TRUE(m_server.putFile(name.mid(4), "earlier"));
        else
            WriteFileOrFail(pathOf(name), name.endsWith(u".htt"_s) ? "page of MyApp\r\n" : "earlier");
    }
    writeTask(c.values);

    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile()});
    const std::string what = describe(r, logText());
    EXPECT_EQ(r.exitCode, c.exitCode) << what;
    for (const QString &name : c.present)
        EXPECT_TRUE(QFileInfo::exists(pathOf(name))) << name.toStdString() << " is missing\n" << what;
    for (const QString &name : c.absent)
        EXPECT_FALSE(QFileInfo::exists(pathOf(name))) << name.toStdString() << " should not be there\n" << what;
    QStringList lines = logLines();
    for (QString &line : lines)
        line = line.trimmed();
    for (const QString &expected : c.logLines) {
        const QString line = QString(expected).replace(u"{root}"_s, root);
        EXPECT_EQ(lines.count(line), c.logLines.count(expected)) << line.toStdString() << '\n' << what;
    }
    expectSourcesUntouched();
}

// The case name becomes the last part of the test's name, so a single case can be picked with a
// filter. GoogleTest therefore needs these names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TaskFileRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TaskFileCase> &p) { return std::string(p.param.name); });

} // namespace
