#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

// A task file written on Windows separates the folders of its relative
// paths with "\"; here they must name the same files and folders.
TEST(TaskFileDelimiters, RelativePathsWrittenOnWindowsAreReadWithSlashes)
{
    CopyTask task;
    LoadTaskFromIni(task,
                    TIniFile::fromText(u"[Global]\nVersionInfoFile=..\\web\\myapp.ver\n"
                                       "FtpCount=1\nDirCount=4\nFtpTargetCount=1\nWWWTargetCount=1\n"
                                       "[Ftp000]\nHost=h\nUsername=u\nDirectory=\\pub\\releases\n"
                                       "[Directory000]\nName=targets\\download\n"
                                       "[Directory001]\nName=/srv/odd\\name\n"
                                       "[Directory002]\nName=C:\\Releases\n"
                                       "[Directory003]\nName=\\\\server\\share\n"
                                       "[FtpTarget000]\nFtpConnection=0\nName=download\\win\n"
                                       "[WWWTarget000]\nFtpConnection=0\nTemplate=web\\sub\\page.htt\n"
                                       "Name=pages\\en\n"_s),
                    u"/data/tasks"_s);
    EXPECT_EQ(task.VersionInfoFile, u"/data/web/myapp"_s) << "the dot of \"..\" is no extension";
    ASSERT_EQ(task.TargetDirs.size(), 4u);
    EXPECT_EQ(task.TargetDirs[0].Name, u"targets/download"_s);
    EXPECT_EQ(task.TargetDirs[1].Name, u"/srv/odd\\name"_s) << "a name of this system stays as it is";
    EXPECT_EQ(task.TargetDirs[2].Name, u"C:\\Releases"_s) << "names nothing here, but is not mangled";
    EXPECT_EQ(task.TargetDirs[3].Name, u"\\\\server\\share"_s);
    ASSERT_EQ(task.HtmlPages.size(), 1u);
    EXPECT_EQ(task.HtmlPages[0].Template, u"/data/tasks/web/sub/page.htt"_s);
    // Server paths have no drive: every "\" in them is a delimiter.
    ASSERT_EQ(task.FtpServers.size(), 1u);
    EXPECT_EQ(task.FtpServers[0].FtpPar.Directory, u"/pub/releases"_s);
    ASSERT_EQ(task.FtpTargets.size(), 1u);
    EXPECT_EQ(task.FtpTargets[0].Target.subFolder, u"download/win"_s);
    EXPECT_EQ(task.HtmlPages[0].Target.subFolder, u"pages/en"_s);
}
