/*
 * Exercises CopyTask in memory, without files. Targets refer to servers by ID and not by position,
 * so the first test checks how IDs are given out and resolved when servers go away or share an ID.
 * The others check which fields newTask() clears or keeps, and how pending typed edits count
 * towards isModified().
 */
#include "tasks/CopyTask.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using relayon::CopyTask;

TEST(CopyTask, ServerIdsAndReferences)
{
    CopyTask task;
    EXPECT_EQ(task.addServer().ID, 0);
    EXPECT_EQ(task.addServer().ID, 1);
    task.FtpTargets.push_back({{1, u"pub"_s}, false});
    ASSERT_NE(task.resolveServer(1), nullptr);
    EXPECT_EQ(task.resolveServer(1), &task.FtpServers[1]);

    // Removing the server leaves the target dangling; a new server must not
    // take over the ID the target still uses.
    task.FtpServers.erase(task.FtpServers.begin() + 1);
    EXPECT_EQ(task.resolveServer(1), nullptr);
    // The remaining server has ID 0, but the target still says 1, so the next free ID is 2. Taking
    // the number of servers would give 1 and silently attach the old target to the new server.
    EXPECT_EQ(task.addServer().ID, 2);

    task.FtpServers[0].ID = 7;
    task.FtpServers[1].ID = 7;
    EXPECT_EQ(task.resolveServer(7), &task.FtpServers[0]) << "duplicate IDs resolve to the first";

    CopyTask empty;
    empty.FtpTargets.push_back({{5, {}}, false});
    // There is no server here, yet the target's reference to 5 is enough to push the next ID to 6.
    EXPECT_EQ(empty.newServerId(), 6);
}

TEST(CopyTask, NewKeepsWhatCarriesOverAndResetsTheRest)
{
    CopyTask task;
    task.TaskName = u"/t/a.rlt"_s;
    task.TaskPath = u"/t/"_s;
    task.VersionFile = u"/t/app.exe"_s;
    task.SetupFile = u"/t/setup.exe"_s;
    task.Prefix = u"app"_s;
    task.VersionInfoFile = u"/t/info"_s;
    // This and the next value differ from the defaults 4 and 1, so the checks below can tell a
    // reset from a field left alone.
    task.VersionLevel = 2;
    task.KeepVersion = 3;
    task.CreateMd5 = task.CreatePgp = task.CreateChecksumList = true;
    task.PgpID = u"ABCD"_s;
    task.Version = u"1.2.3.4"_s;
    task.LogName = u"/t/a.log"_s;
    task.addServer();
    task.AdditionalFiles.push_back({u"/t/readme.txt"_s, true});
    task.TargetDirs.push_back({u"/srv"_s, false});
    task.FtpTargets.push_back({{0, {}}, true});
    task.HtmlPages.push_back({u"/t/p.htt"_s, {0, {}}});
    task.Modified = true;
    task.setTypedEdit(relayon::TypedField::Prefix, true);

    task.newTask();
    EXPECT_TRUE(task.TaskName.isEmpty());
    EXPECT_TRUE(task.VersionFile.isEmpty() && task.SetupFile.isEmpty() && task.Prefix.isEmpty());
    EXPECT_EQ(task.VersionLevel, 4);
    EXPECT_EQ(task.KeepVersion, 1);
    EXPECT_TRUE(task.FtpServers.empty() && task.AdditionalFiles.empty() && task.TargetDirs.empty()
                && task.FtpTargets.empty() && task.HtmlPages.empty());
    // Both the Modified flag and a typed edit were set before, so newTask() has to clear the two
    // of them.
    EXPECT_FALSE(task.isModified());
    EXPECT_EQ(task.TaskPath, u"/t/"_s);
    EXPECT_EQ(task.VersionInfoFile, u"/t/info"_s);
    EXPECT_TRUE(task.CreateMd5 && task.CreatePgp && task.CreateChecksumList);
    EXPECT_EQ(task.PgpID, u"ABCD"_s);
    EXPECT_EQ(task.Version, u"1.2.3.4"_s);
    EXPECT_EQ(task.LogName, u"/t/a.log"_s);
}

TEST(CopyTask, TypedEditsCountAsModified)
{
    CopyTask task;
    EXPECT_FALSE(task.isModified());
    task.setTypedEdit(relayon::TypedField::SetupFile, true);
    EXPECT_TRUE(task.isModified());
    // A typed edit is tracked apart from Modified; isModified() reports either, and clearing the
    // edits is enough to make the task unmodified again.
    EXPECT_FALSE(task.Modified);
    task.clearTypedEdits();
    EXPECT_FALSE(task.isModified());
}
