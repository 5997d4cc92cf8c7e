#include "engine/ReleaseRun.h"

#include "engine/ReleaseFiles.h"

#include "testsupport/RecordingHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// Makes the parent folders first and replaces what the file held before. A failed open marks the
// test as failed but leaves only this helper; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives a text of its own for a file that cannot be opened, so a missing file is not mistaken for
// an empty one in a comparison.
std::string readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(missing)";
}

// Every name in `folder` that a copy uses while it arrives.
QStringList temporaryNames(const QString &folder)
{
    // Names in transit begin with a dot, hence Hidden. System is needed as well, because QDir
    // lists a link whose target does not exist only with that flag, and one of the cases below
    // leaves such a link.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString &name) { return !IsTemporaryName(name); });
    return names;
}

// Returns the log without its line ends, or an empty list when it cannot be opened, so a check on
// the number of lines fails instead of crashing.
QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u"\r\n"_s);
    // Text that ends with a line break splits into one empty piece too many, and that piece is
    // dropped here.
    lines.removeLast();
    return lines;
}

// Holds one task and one recording host per test. The temporary folder is deleted with the
// fixture, so nothing carries over from test to test.
class ReleaseRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = m_dir.path();
        writeAll(root + u"/build/App.exe"_s, "exe");
        writeAll(root + u"/build/Setup.exe"_s, "setup 4.7");
        task.TaskName = root + u"/task.rlt"_s;
        writeAll(task.TaskName, "[task]\n"); // the log goes beside the task's file
        task.LogName = root + u"/task.log"_s;
        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/Setup.exe"_s;
        task.Version = u"4.7.3.12"_s;
        task.VersionLevel = 2;
        task.KeepVersion = 1;
        task.CreateMd5 = true;
    }

    // With copyFiles false the run is a simulation. The error flag is copied out because the run
    // object ends with this call; it is kept apart from the result, since tests check the two
    // separately.
    bool run(bool copyFiles = true)
    {
        TRunOptions options;
        options.copyFiles = copyFiles;
        options.waitPrompt = false;
        TReleaseRun r(task, host, options);
        const bool result = r.RunTask();
        errorReported = r.errorReported();
        return result;
    }

    QTemporaryDir m_dir;
    QString root;
    CopyTask task;
    test::RecordingHost host;
    bool errorReported = false;
};

} // namespace

TEST_F(ReleaseRunTest, DecliningToGoOnWithoutVersionFilesEndsTheRun)
{
    task.VersionInfoFile = root + u"/web/absent"_s;
    task.TargetDirs = {{root + u"/out"_s, true}};
    host.answer = false;
    EXPECT_FALSE(run());
    const QStringList lines = logLines(task.LogName);
    ASSERT_EQ(lines.size(), 3 + 4 + 1 + 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.value(7), u"Finished with errors"_s);
    EXPECT_EQ(lines.mid(3, 4), (QStringList{QString(), u"  Update version info"_s,
                                            u"  Template for version info not found!"_s, u"  Terminated by user"_s}));
    EXPECT_TRUE(host.events.contains(
        u"question: Template for version info not found!\r\nContinue without copying this file?"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s)) << "nothing else was done";
    EXPECT_FALSE(QFileInfo::exists(root + u"/build/Setup-4.7.exe"_s));
}

// Only the first line of the .loc file, the download address, survives the update. The lines "old"
// and "older" give way to the name of the new setup, and the line ends become CRLF whatever they
// were.
TEST_F(ReleaseRunTest, VersionFilesKeepTheDownloadLocationAndNameTheSetup)
{
    task.VersionInfoFile = root + u"/web/myapp"_s;
    writeAll(root + u"/web/myapp.ver"_s, "");
    writeAll(root + u"/web/myapp.loc"_s, "https://example.org/dl/\nold\nolder\n");
    EXPECT_TRUE(run());
    QFile loc(root + u"/web/myapp.loc"_s);
    ASSERT_TRUE(loc.open(QIODevice::ReadOnly));
    EXPECT_EQ(loc.readAll(), QByteArray("https://example.org/dl/\r\nSetup-4.7.exe\r\n"));
    EXPECT_TRUE(host.events.contains(u"status: Version files updated to 4.7.3.12"_s));
    EXPECT_TRUE(host.events.contains(u"status:   Files: myapp (.ver/.loc)"_s));
}

TEST_F(ReleaseRunTest, CleanUpSparesNewerMajorVersionsAndTheRunsOwnFiles)
{
    // The setup's own folder is also a target: the clean-up there must not
    // take the setup, the new release or its checksums with it.
    task.KeepVersion = 0;
    // Neither folder is marked for version files; only the release and the clean-up matter here.
    task.TargetDirs = {{root + u"/build"_s, false}, {root + u"/out"_s, false}};
    writeAll(root + u"/out/Setup-4.6.exe"_s, "old");
    EXPECT_TRUE(run());
    EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + u"/build/Setup.exe"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/build/Setup-4.7.exe"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/build/Setup-4.7.md5"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.6.exe"_s)) << "retention never";

    // The second run finds its own release already in both folders and has to replace it. Under
    // Setup-4*.exe, 4.6 goes but 40.1 stays although its name also begins with "Setup-4": the
    // first number is compared whole, 4 against 40.
    task.KeepVersion = 1;
    writeAll(root + u"/out/Setup-4.6.exe"_s, "old");
    writeAll(root + u"/out/Setup-40.1.exe"_s, "newer major");
    EXPECT_TRUE(run());
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.6.exe"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-40.1.exe"_s)) << "4* does not reach 40.x";
}

TEST_F(ReleaseRunTest, CleanUpRemovesEarlierVersionsButNoOtherProductsFiles)
{
    task.VersionLevel = 4;
    task.KeepVersion = 0;
    task.TargetDirs = {{root + u"/out"_s, false}};
    // A version may be a single number, as in Setup-3.exe, and the checksum and signature files of
    // an earlier setup go with it.
    const QStringList earlier = {u"Setup-4.6.0000.exe"_s, u"Setup-4.6.0000.md5"_s, u"Setup-4.6.0000.sha256"_s,
                                 u"Setup-4.6.0000.exe.sig"_s, u"Setup-3.exe"_s};
    // These names begin like the setup's, but a word and not a number follows "Setup-", so they
    // belong to other products. The last one differs from an earlier version only by its capitals
    // and has to stay too.
    const QStringList decoys = {u"Setup-Pro-2.0.exe"_s,  u"Setup-Pro-2.0.md5"_s,        u"Setup-x64-4.7.0312.exe"_s,
                                u"Setup-x64-4.7.0312.exe.sig"_s, u"Setup-manual.exe"_s, u"Setup-manual.sha256"_s,
                                u"SETUP-4.6.0000.EXE"_s};
    for (const QString &name : earlier + decoys)
        writeAll(root + u"/out/"_s + name, "old");
    EXPECT_TRUE(run());
    EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
    for (const QString &name : earlier)
        EXPECT_FALSE(QFileInfo::exists(root + u"/out/"_s + name)) << name.toStdString();
    for (const QString &name : decoys)
        EXPECT_TRUE(QFileInfo::exists(root + u"/out/"_s + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.0312.exe"_s));

    // Retention "always" replaces this build only, never a newer one whose
    // name goes on with a digit.
    task.KeepVersion = 4;
    writeAll(root + u"/out/Setup-4.7.03120.exe"_s, "newer build");
    writeAll(root + u"/out/Setup-4.7.03120.md5"_s, "newer build");
    // This run makes no signature, so one left from an earlier copy of the same build would not
    // fit the new setup and has to go, while the setup of the same name stays.
    writeAll(root + u"/out/Setup-4.7.0312.exe.sig"_s, "stale signature");
    EXPECT_TRUE(run());
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.03120.exe"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.03120.md5"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/Setup-4.7.0312.exe.sig"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.0312.exe"_s));
}

// At level 4 the name 4.7.1205 is 4.7.12.5: retention "if level 3
// changes" gives it up when 4.7.12.7 is published, with its companions,
// and keeps 4.7.120.50 and the name 4.7.12123 (4.7.12.123 or 4.7.121.23).
TEST_F(ReleaseRunTest, CleanUpReadsEarlierNamesAtTheTasksLevel)
{
    task.Version = u"4.7.12.7"_s;
    task.VersionLevel = 4;
    task.KeepVersion = 3;
    task.TargetDirs = {{root + u"/out"_s, false}};
    const QStringList earlier = {u"Setup-4.7.1205.exe"_s, u"Setup-4.7.1205.md5"_s, u"Setup-4.7.1205.sha256"_s,
                                 u"Setup-4.7.1205.exe.sig"_s, u"Setup-4.7.12.exe"_s};
    const QStringList kept = {u"Setup-4.7.12050.exe"_s, u"Setup-4.7.12123.exe"_s, u"Setup-4.7.1105.exe"_s};
    for (const QString &name : earlier + kept)
        writeAll(root + u"/out/"_s + name, "old");
    EXPECT_TRUE(run());
    EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
    EXPECT_TRUE(host.events.contains(u"status: Delete previous file versions (Setup-4.7.12*.exe)"_s))
        << host.events.join(u'\n').toStdString();
    for (const QString &name : earlier)
        EXPECT_FALSE(QFileInfo::exists(root + u"/out/"_s + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(root + u"/out/"_s + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/Setup-4.7.1207.exe"_s));
}

TEST_F(ReleaseRunTest, AFileThatCannotBeWrittenEndsTheRunCleanly)
{
    // A folder with the name of the checksum file makes opening that file for writing fail, which
    // stops the run in the middle of its work.
    ASSERT_TRUE(QDir().mkpath(root + u"/build/Setup-4.7.md5"_s)); // the checksum file's name is taken
    task.TargetDirs = {{root + u"/out"_s, false}};
    EXPECT_FALSE(run());
    EXPECT_TRUE(errorReported);
    const QStringList lines = logLines(task.LogName);
    EXPECT_FALSE(lines.filter(u"  ==> Error: Cannot create file"_s).isEmpty()) << lines.join(u'\n').toStdString();
    // Even a failed run closes its log in the usual way. With a log that is too short, value()
    // returns an empty string, so the check fails without reading out of range.
    EXPECT_TRUE(lines.value(lines.size() - 2).startsWith(u"Finished: "_s));
    EXPECT_TRUE(host.events.last().startsWith(u"close: wait=0"_s));

    QDir(root + u"/build/Setup-4.7.md5"_s).removeRecursively();
    EXPECT_TRUE(run()) << "a second run works after the first failed";
}

// The location file is optional: one without it is skipped, not copied
// and not counted.
TEST_F(ReleaseRunTest, AMissingLocationFileIsSkippedButNoError)
{
    task.VersionInfoFile = root + u"/web/myapp"_s;
    writeAll(root + u"/web/myapp.ver"_s, "");
    task.TargetDirs = {{root + u"/out"_s, true}};
    EXPECT_TRUE(run());
    EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
    EXPECT_TRUE(host.events.contains(u"status:   Version file not found, skipped: myapp.loc"_s));
    EXPECT_FALSE(host.events.contains(u"status:   Download location: myapp.loc"_s));
    // The setup, its two checksum files and the version file.
    EXPECT_EQ(host.events.filter(u"close: "_s).join(u' ').toStdString(), "close: wait=0 deleted=0 copied=4");
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/myapp.ver"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/myapp.loc"_s));
}

// What a folder sees, in order: the release, the version files that
// announce it, and only then the clean-up of earlier versions. A
// simulation tells the same story.
TEST_F(ReleaseRunTest, AFolderGetsTheReleaseThenItsVersionFilesThenTheCleanUp)
{
    task.VersionInfoFile = root + u"/web/myapp"_s;
    writeAll(root + u"/web/myapp.ver"_s, "");
    writeAll(root + u"/web/myapp.loc"_s, "https://example.org/dl/\n");
    writeAll(root + u"/docs/notes.txt"_s, "notes");
    task.AdditionalFiles = {{root + u"/docs/notes.txt"_s, false}};
    // Ends with a slash because the event searched for below shows the folder exactly as the task
    // gives it.
    const QString out = root + u"/out/"_s;
    task.TargetDirs = {{out, true}};
    const QStringList expected{
        u"status: Copy files"_s,
        u"status:   Setup file: Setup-4.7.exe"_s,
        u"status:   MD5 checksum: Setup-4.7.md5"_s,
        u"status:   SHA256 checksum: Setup-4.7.sha256"_s,
        u"status:   Additional file: notes.txt"_s,
        u"status:   Version info: myapp.ver"_s,
        u"status:   Download location: myapp.loc"_s,
        u"status: Delete previous file versions (Setup-4*.exe)"_s,
    };
    // The simulation has to come first: after a real run myapp.ver would already be in the folder,
    // and the last check could not tell whether the simulation had put it there.
    for (const bool copyFiles : {false, true}) {
        SCOPED_TRACE(copyFiles ? "run" : "simulation");
        writeAll(out + u"Setup-4.6.exe"_s, "old");
        // Without this the search below would find the folder's line from the simulation again and
        // compare its events instead of those of the real run.
        host.events.clear();
        EXPECT_TRUE(run(copyFiles));
        EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
        const qsizetype at = host.events.indexOf(u"status: Destination directory: "_s + out);
        ASSERT_GE(at, 0) << host.events.join(u'\n').toStdString();
        // Compares an unbroken stretch of events, so a line too many between two steps fails as
        // well as a wrong order.
        EXPECT_EQ(host.events.mid(at + 1, expected.size()).join(u'\n').toStdString(),
                  expected.join(u'\n').toStdString());
        EXPECT_EQ(QFileInfo::exists(out + u"Setup-4.6.exe"_s), !copyFiles);
        EXPECT_EQ(QFileInfo::exists(out + u"myapp.ver"_s), copyFiles);
    }
}

// A release that did not arrive whole in a folder leaves the folder as an
// update check and a download page knew it: the previous setup stays and
// the version files still name it.
TEST_F(ReleaseRunTest, AReleaseThatDidNotArriveWholeKeepsThePreviousOne)
{
    struct Case {
        const char *name;
        std::function<void()> breakIt;
        bool served = true; // false: cancelled before the folder, which is left alone
    };
    const QString out = root + u"/out/"_s;
    const Case cases[] = {
        {"the setup's name is taken by a folder", [&] { QDir().mkpath(out + u"Setup-4.7.exe"_s); }},
        {"an additional file is missing",
         [&] { task.AdditionalFiles = {{root + u"/docs/gone.txt"_s, false}}; }},
        {"the user cancels", [&] { host.stop = true; }, false},
    };
    task.VersionInfoFile = root + u"/web/myapp"_s;
    writeAll(root + u"/web/myapp.ver"_s, "");
    task.TargetDirs = {{out, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        writeAll(out + u"Setup-4.6.exe"_s, "previous setup");
        writeAll(out + u"myapp.ver"_s, "previous version info");
        task.AdditionalFiles.clear();
        host.stop = false;
        host.events.clear();
        c.breakIt();

        run();
        EXPECT_TRUE(errorReported);
        const QString events = host.events.join(u'\n');
        EXPECT_EQ(readAll(out + u"Setup-4.6.exe"_s), "previous setup") << events.toStdString();
        EXPECT_EQ(readAll(out + u"myapp.ver"_s), "previous version info") << events.toStdString();
        EXPECT_TRUE(events.contains(c.served ? u"Version files not sent: the release did not arrive whole"_s
                                             : out + u": skipped (cancelled)"_s))
            << events.toStdString();
        EXPECT_FALSE(events.contains(u"Delete previous file versions"_s)) << events.toStdString();
        EXPECT_EQ(temporaryNames(out).join(u' ').toStdString(), "") << events.toStdString();
    }
}

// A killed run leaves its copy behind under a temporary name of its own.
// Once nobody has written to it for a day, a later run of the release
// removes it; a younger one may be a parallel run's, and stays. A link
// placed there is removed, never followed.
TEST_F(ReleaseRunTest, WhatAKilledCopyLeftInTransitGoesOnceStale)
{
    // `leave` creates the leftover at the path it is given and tells whether that worked;
    // `removed` says whether the run should take it away.
    struct Case {
        const char *name;
        QString leftName;
        std::function<bool(const QString &)> leave;
        bool removed;
    };
    const QString victim = root + u"/victim.txt"_s;
    // Builds a function that writes a file and sets its modification time back by the given age.
    // The file is opened for reading and writing, because opening it for writing alone would empty
    // it again.
    const auto halfFile = [](qint64 ageSeconds) {
        return [ageSeconds](const QString &part) {
            writeAll(part, "half");
            QFile f(part);
            return f.open(QIODevice::ReadWrite)
                && f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        };
    };
    // The stale files are one minute past the limit, the parallel run's is one minute old. The
    // links are new and still expected to go, so the age does not protect them. The file
    // .notes.part is old enough but belongs to no setup of this task.
    const Case cases[] = {
        {"a stale half file of this release", TemporaryName(u"Setup-4.7.exe"_s, u"0badc0de"_s),
         halfFile(kStaleTransferSeconds + 60), true},
        {"a stale half file of an earlier version, from an older program", u".Setup-4.6.exe.part"_s,
         halfFile(kStaleTransferSeconds + 60), true},
        {"a parallel run's file in transit", TemporaryName(u"Setup-4.7.exe"_s, u"0badc0de"_s), halfFile(60), false},
        {"an unrelated hidden file", u".notes.part"_s, halfFile(kStaleTransferSeconds + 60), false},
        {"a link to another file", TemporaryName(u"Setup-4.7.exe"_s, u"0badc0de"_s),
         [&](const QString &part) { return QFile::link(victim, part); }, true},
        {"a link to nothing", TemporaryName(u"Setup-4.7.exe"_s, u"0badc0de"_s),
         [&](const QString &part) { return QFile::link(root + u"/nothing"_s, part); }, true},
    };
    const QString out = root + u"/out/"_s;
    task.TargetDirs = {{out, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        writeAll(victim, "victim");
        ASSERT_TRUE(c.leave(out + c.leftName));

        EXPECT_TRUE(run());
        EXPECT_FALSE(errorReported) << host.events.join(u'\n').toStdString();
        EXPECT_EQ(readAll(out + u"Setup-4.7.exe"_s), "setup 4.7");
        // A copy written through the first link would have changed the victim; one written through
        // the link to nothing would have created the file checked next.
        EXPECT_EQ(readAll(victim), "victim");
        EXPECT_FALSE(QFileInfo::exists(root + u"/nothing"_s));
        EXPECT_EQ(temporaryNames(out), c.removed ? QStringList() : QStringList{c.leftName});
    }
}

// A folder's result says why it failed and what kind of failure that is,
// and lists the same failures the run's report lists.
TEST_F(ReleaseRunTest, AFoldersResultTellsWhyAndWhatKindOfFailure)
{
    writeAll(root + u"/plain.txt"_s, "a file, not a folder");
    QDir().mkpath(root + u"/extras"_s);
    task.AdditionalFiles = {{root + u"/extras"_s, false}};
    task.TargetDirs = {{root + u"/plain.txt/out"_s, false}, {root + u"/out"_s, false}};
    TRunOptions options;
    options.waitPrompt = false;
    TReleaseRun r(task, host, options);
    r.RunTask();
    const QList<TTargetResult> &targets = r.summary().targets;
    ASSERT_EQ(targets.size(), 2) << host.events.join(u'\n').toStdString();

    const TTargetResult &unavailable = targets[0];
    EXPECT_EQ(unavailable.outcome, TTargetResult::TOutcome::Failed);
    EXPECT_EQ(unavailable.failure, TTargetResult::TFailure::Retryable);
    EXPECT_EQ(unavailable.reason, u"Path not available: "_s + root + u"/plain.txt/out/"_s);
    EXPECT_EQ(unavailable.errors, QStringList{unavailable.reason});

    const TTargetResult &folderAsFile = targets[1];
    EXPECT_EQ(folderAsFile.outcome, TTargetResult::TOutcome::Failed);
    EXPECT_EQ(folderAsFile.failure, TTargetResult::TFailure::NeedsPerson);
    EXPECT_TRUE(folderAsFile.reason.startsWith(u"Copy error: "_s)) << folderAsFile.reason.toStdString();
    EXPECT_EQ(folderAsFile.errors, QStringList{folderAsFile.reason});
    EXPECT_GT(folderAsFile.filesSent, 0u) << "the other files arrive";

    EXPECT_EQ(r.failures(), unavailable.errors + folderAsFile.errors)
        << "the run's failures and the folders' disagree";
}
