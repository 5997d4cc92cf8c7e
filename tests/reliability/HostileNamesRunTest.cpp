// Names a run makes from task fields (the project prefix, the names of the
// setup, the additional files and the pages) must stay inside the folder
// they are written to. A task whose fields would make a name with a folder
// in it is refused before anything is written; ordinary names go ahead.

#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct HostileNameCase {
    const char *name;
    QStringList values; // "Section/Key=Value" over the task; "{root}" is the release tree
    QStringList before; // files made below the release tree before the run
    QString refused;    // the name the error names
};

void PrintTo(const HostileNameCase &c, std::ostream *os)
{
    *os << c.name;
}

// One marked additional file, a local folder and an FTP target.
const QStringList kPublishing = {u"Global/FileCount=1"_s,      u"Files000/Name=../docs/readme.txt"_s,
                                 u"Files000/Prefix=1"_s,       u"Global/DirCount=1"_s,
                                 u"Directory000/Name=out"_s,   u"Global/FtpTargetCount=1"_s,
                                 u"FtpTarget000/FtpConnection=0"_s};

const HostileNameCase kCases[] = {
    {"PrefixClimbsOut", {u"Global/Prefix=../../x"_s}, {}, u"../../x"_s},
    {"PrefixWithAFolder", {u"Global/Prefix=a/b"_s}, {u"tasks/out/a/keep"_s}, u"a/b"_s},
    {"PrefixWithABackslash", {u"Global/Prefix=..\\x"_s}, {}, u"..\\x"_s},
    {"PrefixIsDotDot", {u"Global/Prefix=.."_s}, {}, u".."_s},
    {"PrefixIsDot", {u"Global/Prefix=."_s}, {}, u"."_s},
    // A full path kept as it was written (a backslash in a Linux name).
    {"AdditionalFileWithABackslash",
     {u"Global/FileCount=2"_s, u"Files001/Name={root}/docs/..\\x.txt"_s},
     {u"docs/..\\x.txt"_s},
     u"..\\x.txt"_s},
    {"SetupWithABackslash",
     {u"Global/SetupFile={root}/build/..\\Setup.exe"_s},
     {u"build/..\\Setup.exe"_s},
     u"..\\Setup-4.7.0312.exe"_s},
    {"PageWithABackslash",
     {u"Global/WWWTargetCount=1"_s, u"WWWTarget000/FtpConnection=0"_s, u"WWWTarget000/Template={root}/web/..\\p.htt"_s},
     {u"web/..\\p.htt"_s},
     u"..\\p.html"_s},
};

// What a refused name would have made beside a folder.
const QStringList kStrayNames = {u"*readme*"_s, u"*x.txt"_s, u"*Setup*"_s, u"*p.html"_s};

QString strayBeside(const QString &dir)
{
    return QDir(QFileInfo(dir).absolutePath()).entryList(kStrayNames, QDir::AllEntries | QDir::Hidden).join(u", "_s);
}

// Every file and folder below `dir`, relative to it.
QString treeOf(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    entries.sort();
    return entries.join(u'\n');
}

class HostileNameRun : public ReleaseTree {
protected:
    void writeTask(const QStringList &values)
    {
        task.FtpServers = {TaskServerFor(m_server, 0)};
        task.AdditionalFiles.clear();
        task.CreateMd5 = true;
        saveTask();
        writeTaskValues(values);
    }

    FtpTestServer m_server;
};

class HostileNames : public HostileNameRun, public ::testing::WithParamInterface<HostileNameCase> {};

TEST_P(HostileNames, AreRefusedBeforeAnythingIsWritten)
{
    RELAYON_REQUIRE_FTP_SERVER(m_server);
    const HostileNameCase &c = GetParam();
    for (const QString &name : c.before)
        WriteFileOrFail(root + u'/' + name, name.endsWith(u".htt"_s) ? "page of MyApp\r\n" : "a file");
    writeTask(kPublishing + c.values);
    const QString treeBefore = treeOf(root);
    const QString serverBefore = treeOf(m_server.rootDir());

    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile()});
    const std::string what = describe(r, logText());
    EXPECT_EQ(r.exitCode, 2) << what;
    const QString error = u"Not a plain file name: \""_s + c.refused
        + u"\". A name made from the task must not hold \"/\", \"\\\" or a NUL character, nor be \".\" or \"..\"; "
          "nothing was published."_s;
    EXPECT_TRUE(r.err.contains(error)) << what;
    QStringList lines = logLines();
    for (QString &line : lines)
        line = line.trimmed();
    EXPECT_TRUE(lines.contains(error)) << what;
    // Only the run's log is new; the version files and the setup's folder
    // are as they were, and nothing reached the server.
    const QString treeAfter = treeOf(root).remove(u"\ntasks/myapp.log"_s);
    EXPECT_EQ(treeAfter.toStdString(), treeBefore.toStdString()) << what;
    EXPECT_EQ(ReadFile(root + u"/web/myapp.ver"_s), QByteArray("0\r\n"));
    EXPECT_EQ(treeOf(m_server.rootDir()).toStdString(), serverBefore.toStdString()) << what;
    EXPECT_EQ(strayBeside(root).toStdString(), "") << what;
    EXPECT_EQ(strayBeside(m_server.rootDir()).toStdString(), "") << what;
    expectSourcesUntouched();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileNameCase> &p) { return std::string(p.param.name); });

// Prefixes with dots, blanks and other characters of ordinary names still
// name the copies.
TEST_F(HostileNameRun, OrdinaryPrefixesKeepWorking)
{
    RELAYON_REQUIRE_FTP_SERVER(m_server);
    for (const QString &prefix : {u"myapp"_s, u"my.app v2"_s, u"..x"_s, u"x.."_s, u"-"_s}) {
        SCOPED_TRACE(prefix.toStdString());
        writeTask(kPublishing + QStringList{u"Global/Prefix="_s + prefix});
        const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile()});
        EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
        const QString copy = prefix + u"-readme.txt"_s;
        EXPECT_EQ(ReadFile(root + u"/tasks/out/"_s + copy), QByteArray("read me"));
        EXPECT_EQ(ReadFile(m_server.rootDir() + u'/' + copy), QByteArray("read me"));
        EXPECT_TRUE(QFileInfo::exists(root + u"/tasks/out/"_s + releaseName));
    }
}

} // namespace
