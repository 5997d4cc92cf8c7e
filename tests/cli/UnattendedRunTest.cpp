#include "cli/UnattendedRun.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"
#include "testsupport/ToolDigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ReadFile;
using relayon::test::WriteFileOrFail;
using relayon::test::ProcessResult;
using relayon::test::RelayonProcess;
using relayon::test::FilesIn;
using relayon::test::ToolDigest;

namespace {

// A release tree like an author's: the exe with its version resource, the
// setup, version files, documents, and a task file beside them.
class UnattendedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = m_dir.path();
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s)
                    || (QDir().mkpath(root + u"/build"_s)
                        && QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"),
                                       root + u"/build/App.exe"_s)));
        WriteFileOrFail(root + u"/build/MyAppSetup.exe"_s, QByteArray(300000, 'S') + "end of setup");
        WriteFileOrFail(root + u"/docs/readme.txt"_s, "read me");
        WriteFileOrFail(root + u"/docs/license.txt"_s, "license");
        WriteFileOrFail(root + u"/web/myapp.ver"_s, "0.0\r\n");
        WriteFileOrFail(root + u"/web/myapp.loc"_s, "https://example.org/download/\r\nold-setup.exe\r\nmore\r\n");

        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
        task.Prefix = u"myapp"_s;
        task.VersionLevel = 4;
        task.KeepVersion = 0;
        task.CreateMd5 = true;
        task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}, {root + u"/docs/license.txt"_s, false}};
        task.TargetDirs = {{root + u"/out/marked"_s, true}, {root + u"/out/plain"_s, false}};
        taskFile = root + u"/tasks/myapp.rlt"_s;
        QDir().mkpath(root + u"/tasks"_s);
    }

    // Saves first, so whatever a test changed in task takes effect. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    ProcessResult run(const QStringList &options)
    {
        QString error;
        EXPECT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
        return relayon.run(options + QStringList{taskFile});
    }

    QStringList logLines() const
    {
        QStringList lines = QString::fromUtf8(ReadFile(root + u"/tasks/myapp.log"_s)).split(u"\r\n"_s);
        lines.removeLast();
        return lines;
    }

    QTemporaryDir m_dir;
    QString root;
    QString taskFile;
    CopyTask task;
    RelayonProcess relayon;
};

} // namespace

TEST_F(UnattendedRun, PublishesToLocalFoldersWithChecksumsSignatureAndVersionFiles)
{
    relayon::test::GpgHome gpg;
    ASSERT_TRUE(gpg.isValid());
    relayon.environment().insert(u"GNUPGHOME"_s, gpg.path());
    task.CreatePgp = true;
    task.PgpID = gpg.keyId();
    task.VersionInfoFile = root + u"/web/myapp"_s;
    WriteFileOrFail(root + u"/out/marked/MyAppSetup-4.6.0000.exe"_s, "old");
    WriteFileOrFail(root + u"/out/marked/MyAppSetup-4.6.0000.md5"_s, "old");
    WriteFileOrFail(root + u"/out/marked/.MyAppSetup-4.6.0000.exe.sig"_s, "hidden, not matched");
    WriteFileOrFail(root + u"/out/marked/OtherSetup-1.0.exe"_s, "another product");

    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"14 file(s) copied"_s)) << r.out.toStdString();

    const QString release = u"MyAppSetup-4.7.0312.exe"_s;
    const QStringList common{release, u"MyAppSetup-4.7.0312.exe.sig"_s, u"MyAppSetup-4.7.0312.md5"_s,
                             u"MyAppSetup-4.7.0312.sha256"_s, u"license.txt"_s, u"myapp-readme.txt"_s};
    QStringList marked = common + QStringList{u".MyAppSetup-4.6.0000.exe.sig"_s, u"OtherSetup-1.0.exe"_s,
                                              u"myapp.loc"_s, u"myapp.ver"_s};
    marked.sort();
    EXPECT_EQ(FilesIn(root + u"/out/marked"_s), marked) << "old versions removed, version files only here";
    EXPECT_EQ(FilesIn(root + u"/out/plain"_s), common);

    const QString copy = root + u"/out/plain/"_s + release;
    EXPECT_EQ(ReadFile(copy), ReadFile(task.SetupFile));
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(task.SetupFile).lastModified());
    EXPECT_EQ(ReadFile(root + u"/out/plain/MyAppSetup-4.7.0312.md5"_s),
              ToolDigest(u"md5sum"_s, copy).toLatin1() + "\r\n");
    EXPECT_EQ(ReadFile(root + u"/out/plain/MyAppSetup-4.7.0312.sha256"_s),
              ToolDigest(u"sha256sum"_s, copy).toLatin1() + "\r\n");
    EXPECT_EQ(gpg.verify(root + u"/out/plain/MyAppSetup-4.7.0312.exe.sig"_s, copy), 0);
    EXPECT_EQ(ReadFile(root + u"/web/myapp.ver"_s), QByteArray("4.7.3.12\r\n"));
    EXPECT_EQ(ReadFile(root + u"/web/myapp.loc"_s),
              QByteArray("https://example.org/download/\r\nMyAppSetup-4.7.0312.exe\r\n"));
    EXPECT_EQ(ReadFile(root + u"/out/marked/myapp-readme.txt"_s), QByteArray("read me"));
    EXPECT_TRUE(QFileInfo::exists(root + u"/build/"_s + release)) << "the versioned copy beside the setup";
}

TEST_F(UnattendedRun, LogOfTheSimpleCaseLineByLine)
{
    task.KeepVersion = 2;
    task.AdditionalFiles.clear();
    task.TargetDirs = {{root + u"/Releases"_s, false}};
    ASSERT_EQ(run({u"-f"_s, u"-c"_s}).exitCode, 0);
    const QStringList lines = logLines();
    const QStringList expected{
        QString(36, u'='),
        u"Relayon (Vers. *"_s,
        u"Starting copy process: *"_s,
        QString(),
        u"  Generate checksums"_s,
        u"    MD5 checksum generated"_s,
        u"    MD5 file created: MyAppSetup-4.7.0312.md5"_s,
        u"    SHA256 checksum generated"_s,
        u"    SHA256 file created: MyAppSetup-4.7.0312.sha256"_s,
        QString(),
        u"  Copy files"_s,
        u"    Destination directory: "_s + root + u"/Releases/"_s,
        u"    Copy files"_s,
        u"      Setup file: MyAppSetup-4.7.0312.exe"_s,
        u"      MD5 checksum: MyAppSetup-4.7.0312.md5"_s,
        u"      SHA256 checksum: MyAppSetup-4.7.0312.sha256"_s,
        u"    Delete previous file versions (MyAppSetup-4.7*.exe)"_s,
        QString(),
        u"Summary:"_s,
        u"  "_s + root + u"/Releases/: ok, 3 file(s) sent"_s,
        u"3 file(s) copied"_s,
        QString(),
        u"Finished: *"_s,
        QString(),
    };
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'\n').toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        if (expected[i].endsWith(u'*'))
            EXPECT_TRUE(lines[i].startsWith(expected[i].chopped(1))) << lines[i].toStdString();
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
}

TEST_F(UnattendedRun, SimulationCountsButChangesNoTarget)
{
    WriteFileOrFail(root + u"/out/marked/MyAppSetup-4.6.0000.exe"_s, "old");
    const ProcessResult r = run({u"-force"_s, u"-continue"_s, u"-test"_s});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"Simulation: 10 file(s) would be copied"_s)) << r.out.toStdString();
    EXPECT_EQ(FilesIn(root + u"/out/marked"_s), QStringList{u"MyAppSetup-4.6.0000.exe"_s});
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/plain"_s)) << "a missing folder is only announced";
    EXPECT_EQ(FilesIn(root + u"/build"_s), (QStringList{u"App.exe"_s, u"MyAppSetup.exe"_s}));
    EXPECT_TRUE(logLines().value(2).startsWith(u"Simulating data processing: "_s));
}

TEST_F(UnattendedRun, ExitCodesTellWhetherTheReleaseWasPublished)
{
    EXPECT_EQ(relayon.run({u"-force"_s, root + u"/tasks/missing.rlt"_s}).exitCode, 1);
    EXPECT_EQ(relayon.run({u"-force"_s}).exitCode, 64) << "no task named is a usage error";

    // A folder that cannot exist (below a file) is skipped, the others served.
    WriteFileOrFail(root + u"/out/blocker"_s, "a file, not a folder");
    task.TargetDirs.push_back({root + u"/out/blocker/sub"_s, false});
    ProcessResult r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(logLines().contains(u"    ==> Error: Path not available: "_s + root + u"/out/blocker/sub/"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/plain/MyAppSetup-4.7.0312.exe"_s));
    task.TargetDirs.pop_back();

    // A copy that fails: the target name is taken by a folder.
    QFile::remove(root + u"/out/plain/license.txt"_s);
    ASSERT_TRUE(QDir().mkpath(root + u"/out/plain/license.txt"_s));
    r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(logLines().filter(u"      ==> Copy error: "_s).size() == 1) << logLines().join(u'\n').toStdString();
    QDir(root + u"/out/plain/license.txt"_s).removeRecursively();

    EXPECT_EQ(run({u"-force"_s, u"-continue"_s}).exitCode, 0);

    QFile::remove(task.VersionFile);
    r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2) << "an exe file that is gone leaves nothing published";
    EXPECT_TRUE(r.err.contains(u"Exe file with version info not found:"_s));

    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), task.VersionFile));
    QFile::remove(task.SetupFile);
    r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(logLines().contains(u"  Setup file \""_s + task.SetupFile + u"\" not found!"_s));
    EXPECT_TRUE(logLines().last(3).value(1).startsWith(u"Finished: "_s));
}

// A task that leaves the exe or the setup empty names the empty field,
// not a file "" that is not found, on standard error and in the log.
TEST_F(UnattendedRun, AnEmptyExeOrSetupFieldIsNamed)
{
    const QString noExe = u"No exe file with version info is given in the task."_s;
    const QString noSetup = u"No setup file is given in the task."_s;
    const struct {
        bool exe, setup;
        QStringList named;
    } cases[] = {
        {false, true, {noExe}},
        {true, false, {noSetup}},
        {false, false, {noExe, noSetup}},
    };
    const CopyTask full = task;
    for (const auto &c : cases) {
        task = full;
        if (!c.exe)
            task.VersionFile.clear();
        if (!c.setup)
            task.SetupFile.clear();
        const ProcessResult r = run({u"-force"_s, u"-continue"_s});
        EXPECT_EQ(r.exitCode, 2);
        for (const QString &text : {noExe, noSetup}) {
            EXPECT_EQ(r.err.contains(text), c.named.contains(text)) << r.err.toStdString();
            EXPECT_EQ(logLines().contains(u"  "_s + text), c.named.contains(text))
                << logLines().join(u'\n').toStdString();
        }
        EXPECT_FALSE(r.err.contains(u"\"\""_s)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root + u"/out/plain"_s)) << "nothing is published";
    }
}

TEST_F(UnattendedRun, MissingVersionTemplateGoesOnByDefaultButIsAnError)
{
    task.VersionInfoFile = root + u"/web/absent"_s;
    // The missing template costs the run its success code, although the copies are made.
    const ProcessResult r = run({u"-force"_s, u"-continue"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(logLines().contains(u"  Template for version info not found!"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/out/plain/MyAppSetup-4.7.0312.exe"_s)) << "the run went on";
    EXPECT_FALSE(QFileInfo::exists(root + u"/out/marked/absent.ver"_s));
}

TEST(ProgramStart, HelpVersionNoDisplayAndKeyPasswordWithoutTerminal)
{
    RelayonProcess relayon;
    ProcessResult r = relayon.run({u"--help"_s});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(u"-force"_s));
    r = relayon.run({u"-vers"_s});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(u"Relayon "_s));

    r = relayon.run({u"task.rlt"_s});
    EXPECT_EQ(r.exitCode, 1) << "no window without a display, and no -force";
    EXPECT_TRUE(r.err.contains(u"-force"_s));

    // A client certificate whose key password is not stored must be asked
    // for; with no terminal to ask on, nothing runs.
    const QString config = relayon.home() + u"/.config/relayon"_s;
    QDir().mkpath(config);
    QFile cfg(config + u"/certfiles.cfg"_s);
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[certificate]\nRootCertFile=ca.pem\nCertFile=client.pem\nKeyFile=client.key\n");
    // Closing writes out buffered bytes; the program started next might otherwise read an
    // incomplete file.
    cfg.close();
    r = relayon.run({u"-force"_s, u"task.rlt"_s});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"password"_s)) << r.err.toStdString();
}

// A key text that gives no passphrase would store passwords merely encoded:
// the program says so on standard error at start and keeps its own key.
TEST(ProgramStart, ACipherKeyWithoutPassphraseIsRefusedAloud)
{
    RelayonProcess relayon;
    TIniFile settings;
    // The text is valid hexadecimal, but a single byte yields no passphrase, so it is refused for
    // that reason and not for its form.
    settings.writeString(u"Cipher"_s, u"KeyText"_s, u"00"_s);
    const QString config = relayon.home() + u"/.config/relayon"_s;
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(settings.save(config + u"/relayon.ini"_s));
    // Asking for the version is enough, as the key is checked at start. The refusal is a warning
    // and leaves the exit code at 0.
    const ProcessResult r = relayon.run({u"--version"_s});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(u"empty passphrase"_s)) << r.err.toStdString();
}

TEST_F(UnattendedRun, TheLanguageOptionChoosesTheLanguageOfLogAndConsole)
{
    // Two runs cover both spellings of the option, "-l:" and "--lang=", and look for the language
    // in the log and on the console.
    task.AdditionalFiles.clear();
    ProcessResult r = run({u"-l:de"_s, u"-force"_s, u"-continue"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(logLines().contains(u"  Dateien kopieren"_s)) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(r.out.contains(u"Datei(en) kopiert"_s) || r.out.contains(u"kopiert"_s)) << r.out.toStdString();

    r = run({u"--lang=en"_s, u"-force"_s, u"-continue"_s});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(logLines().contains(u"  Copy files"_s));
    EXPECT_TRUE(r.out.contains(u"file(s) copied"_s));
}

// A typo must not turn a trial into a real release: unattended, an unknown
// option stops the program before it touches anything.
TEST_F(UnattendedRun, AnUnknownOptionStopsAnUnattendedRunBeforeAnything)
{
    for (const QString &typo : {u"-tset"_s, u"-test=1"_s, u"--contnue"_s}) {
        SCOPED_TRACE(typo.toStdString());
        const ProcessResult r = run({u"-force"_s, u"-continue"_s, typo});
        EXPECT_EQ(r.exitCode, 64) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(u"Unknown option: "_s + typo)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(u"Nothing was done"_s)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s));
        EXPECT_FALSE(QFileInfo::exists(root + u"/tasks/myapp.log"_s));
        EXPECT_EQ(ReadFile(root + u"/web/myapp.ver"_s), QByteArray("0.0\r\n"));
    }
}

TEST(ProgramStart, TheWindowOnlyWarnsOfAnUnknownOption)
{
    TStartup start;
    start.cmd = ParseCommandLine({u"-tset"_s, u"task.rlt"_s});
    EXPECT_EQ(HandleInformationOptions(start), std::nullopt);
    // The same parsed command line is used again with just force changed, so this flag alone turns
    // "go on", an empty result, into an exit code.
    start.cmd.force = true;
    EXPECT_EQ(HandleInformationOptions(start), std::optional<int>(kExitUsage));
}
