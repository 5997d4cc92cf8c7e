#include "tasks/TaskFile.h"

#include "tasks/IniFile.h"
#include "testsupport/FileModes.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ReadFile;
using relayon::test::WriteFile;

namespace {

// ResolveTaskName has to come first, because LoadTask takes the file to read from the task itself.
// The check is an EXPECT since the ASSERT macros cannot be used in a function that returns a
// value.
CopyTask loadFile(const QString &path)
{
    CopyTask task;
    ResolveTaskName(task, path);
    EXPECT_TRUE(LoadTask(task).loaded) << path.toStdString();
    return task;
}

// Loads an INI text as a task file in /data/tasks.
CopyTask loadText(const QString &text)
{
    CopyTask task;
    LoadTaskFromIni(task, TIniFile::fromText(text), u"/data/tasks"_s);
    return task;
}

// The text the fixture must be saved as, written with plain line ends and a two-level "../../abs/"
// that the test adapts before comparing. The passwords are empty because the fixture's plain one
// does not decipher. FtpTarget000 keeps its reference to 5 although no server has that ID.
// Optional keys such as Protocol, Keyring or CreateChecksumList do not appear, as they are written
// only when needed.
const QString kExpectedSave = uR"([Unicode]

[Global]
VersionFile=bin/App.exe
SetupFile=../setups/AppSetup.exe
Prefix=app
VersionInfoFile=info/product
VersionLevel=4
KeepVersion=2
CreateMd5=1
CreatePgp=1
PgpID=0xDEADBEEF
FtpCount=3
FileCount=2
DirCount=1
FtpTargetCount=2
WWWTargetCount=1

[Ftp000]
ID=0
Host=ftp.example.org
Port=2121
Username=deploy
Password=
Directory=/pub
UseFTPS=2
Passive=1
UseHost=1
ForceUtf8=1
UploadTempName=1
VerifyUploads=0
ChangeNames=1
ProxyServer=proxy.example.org
ProxyPort=8021
ProxyUsername=puser
ProxyPassword=
ProxyType=3

[Ftp001]
ID=9
Host=second.example.org
Port=21
Username=anon
Password=
Directory=
UseFTPS=0
Passive=1
UseHost=0
ForceUtf8=0
UploadTempName=1
VerifyUploads=1
ChangeNames=0
ProxyServer=
ProxyPort=2121
ProxyUsername=
ProxyPassword=
ProxyType=0

[Ftp002]
ID=10
Host=third.example.org
Port=21
Username=u3
Password=
Directory=
UseFTPS=0
Passive=1
UseHost=0
ForceUtf8=0
UploadTempName=1
VerifyUploads=1
ChangeNames=0
ProxyServer=
ProxyPort=2121
ProxyUsername=
ProxyPassword=
ProxyType=0

[Files000]
Name=docs/Readme.txt
Prefix=1

[Files001]
Name=../../abs/License.txt
Prefix=0

[Directory000]
Name=/srv/mirror
Levelinfo=1

[FtpTarget000]
FtpConnection=5
Name=dangling
Levelinfo=1

[FtpTarget001]
FtpConnection=9
Name=downloads
Levelinfo=0

[WWWTarget000]
Template=pages/index.htt
FtpConnection=9
Name=www

)"_s;

} // namespace

// Gives each test a private copy of the fixture task, two folders below the temporary one, so that
// a path such as "../setups" still ends inside it and saving never touches the original.
class TaskFileTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may rely on the folder
    // and the copied file.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_taskDir = m_dir.path() + u"/tasks/deep"_s;
        ASSERT_TRUE(QDir().mkpath(m_taskDir));
        m_fixture = m_taskDir + u"/every-section.rlt"_s;
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/tasks/every-section.rlt"), m_fixture));
    }
    // Resolving a full task name changes the working directory.
    void TearDown() override { QDir::setCurrent(m_startDir); }
    // Set when the object is constructed, before any task name is resolved. TearDown runs before
    // the members are destroyed, so the process has left the temporary folder when m_dir removes
    // it.
    const QString m_startDir = QDir::currentPath();
    QTemporaryDir m_dir;
    QString m_taskDir;
    QString m_fixture;
};

TEST_F(TaskFileTest, LoadsEverySectionWithItsRules)
{
    const CopyTask task = loadFile(m_fixture);
    EXPECT_EQ(task.TaskName, m_fixture);
    EXPECT_EQ(task.TaskPath, m_taskDir + u'/');
    EXPECT_EQ(task.LogName, m_taskDir + u"/every-section.log"_s);
    EXPECT_EQ(task.VersionFile, m_taskDir + u"/bin/App.exe"_s);
    EXPECT_EQ(task.SetupFile, m_dir.path() + u"/tasks/setups/AppSetup.exe"_s);
    EXPECT_EQ(task.VersionInfoFile, m_taskDir + u"/info/product"_s) << "loses its extension";
    EXPECT_EQ(task.VersionLevel, 4) << "7 is above the range";
    EXPECT_EQ(task.KeepVersion, 2) << "hexadecimal values are read";
    EXPECT_TRUE(task.CreateMd5 && task.CreatePgp);
    EXPECT_EQ(task.PgpID, u"0xDEADBEEF"_s);

    ASSERT_EQ(task.FtpServers.size(), 3u) << "a server without Username is dropped";
    EXPECT_EQ(task.FtpServers[0].ID, 0) << "ID defaults to the section index";
    EXPECT_EQ(task.FtpServers[1].ID, 9);
    EXPECT_EQ(task.FtpServers[2].ID, 10);
    const TFtpParams &p = task.FtpServers[0].FtpPar;
    EXPECT_EQ(p.Port, 2121);
    EXPECT_TRUE(p.Password.isEmpty()) << "a password in plain text does not decipher";
    EXPECT_EQ(p.SecureMode, 2);
    EXPECT_TRUE(p.Passive && p.UseHost && p.ForceUtf8);
    EXPECT_TRUE(p.UploadTempName) << "a task file without the key keeps the careful upload";
    EXPECT_FALSE(p.VerifyUploads);
    EXPECT_EQ(p.CaseMode, TTextChange::tcLower);
    EXPECT_EQ(p.Proxy.Server, u"proxy.example.org"_s);
    EXPECT_EQ(p.Proxy.Port, 8021);
    EXPECT_EQ(p.Proxy.Mode, TIdFtpProxyType::fpcmOpen);
    EXPECT_TRUE(task.FtpServers[1].FtpPar.Passive) << "a stored server without Passive is passive";
    EXPECT_EQ(task.FtpServers[1].FtpPar.ConnTimeout, 20000) << "unstored fields keep their defaults";

    ASSERT_EQ(task.AdditionalFiles.size(), 2u);
    EXPECT_EQ(task.AdditionalFiles[0].Name, m_taskDir + u"/docs/Readme.txt"_s);
    EXPECT_TRUE(task.AdditionalFiles[0].Prefix);
    EXPECT_EQ(task.AdditionalFiles[1].Name, u"/abs/License.txt"_s);
    ASSERT_EQ(task.TargetDirs.size(), 1u);
    EXPECT_TRUE(task.TargetDirs[0].Levelinfo);
    ASSERT_EQ(task.FtpTargets.size(), 2u) << "a target without FtpConnection is dropped";
    EXPECT_EQ(task.FtpTargets[0].Target, (TVarField{5, u"dangling"_s}));
    EXPECT_EQ(task.resolveServer(task.FtpTargets[0].Target.serverId), nullptr) << "kept, dangling";
    ASSERT_EQ(task.HtmlPages.size(), 1u);
    EXPECT_EQ(task.HtmlPages[0].Template, m_taskDir + u"/pages/index.htt"_s);
    EXPECT_FALSE(task.isModified());
}

TEST_F(TaskFileTest, SavesInOrderAndAgainByteIdentical)
{
    CopyTask task = loadFile(m_fixture);
    task.Modified = true;
    const QString first = m_taskDir + u"/first.rlt"_s;
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, first, &error)) << error.toStdString();
    EXPECT_FALSE(task.isModified());
    EXPECT_EQ(task.TaskName, first);

    const QByteArray written = ReadFile(first);
    ASSERT_TRUE(written.startsWith("\xFF\xFE"));
    QString expected = kExpectedSave;
    expected.replace(u"\n"_s, u"\r\n"_s);
    expected.replace(u"../../abs/"_s, QString(u"../"_s).repeated(m_taskDir.count(u'/')) + u"abs/"_s);
    EXPECT_EQ(TIniFile::fromBytes(written).toText(), expected);

    CopyTask again = loadFile(first);
    const QString second = m_taskDir + u"/second.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(again, second, &error));
    EXPECT_EQ(ReadFile(second), written);
}

TEST_F(TaskFileTest, PasswordsRoundTripAndAnUnchangedTaskSavesTheSameBytes)
{
    CopyTask task;
    TFtpSettings &server = task.addServer();
    server.FtpPar.Host = u"ftp.example.org"_s;
    server.FtpPar.Username = u"deploy"_s;
    server.FtpPar.Password = "s3cr\xE9t";
    server.FtpPar.Proxy.Password = QByteArray(70, 'p');
    TFtpSettings &incomplete = task.addServer();
    incomplete.FtpPar.Host = u"no-user.example.org"_s;
    incomplete.FtpPar.Password = "never written";

    const QString first = m_taskDir + u"/pw.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(task, first, nullptr));
    const QString text = TIniFile::fromBytes(ReadFile(first)).toText();
    EXPECT_FALSE(text.contains(u"s3cr"_s));
    EXPECT_FALSE(text.contains(u"never written"_s));
    EXPECT_TRUE(text.contains(u"[Ftp001]\r\nID=1\r\n\r\n"_s)) << "only the ID of an incomplete server";

    CopyTask loaded = loadFile(first);
    ASSERT_EQ(loaded.FtpServers.size(), 1u);
    EXPECT_EQ(loaded.FtpServers[0].FtpPar.Password, QByteArray("s3cr\xE9t"));
    EXPECT_EQ(loaded.FtpServers[0].FtpPar.Proxy.Password, QByteArray(64, 'p')) << "64 characters are kept";

    const QString second = m_taskDir + u"/pw2.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(loaded, second, nullptr));
    CopyTask reloaded = loadFile(second);
    const QString third = m_taskDir + u"/pw3.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(reloaded, third, nullptr));
    EXPECT_EQ(ReadFile(third), ReadFile(second));

    reloaded.FtpServers[0].FtpPar.Password = "changed";
    ASSERT_TRUE(SaveTaskAs(reloaded, third, nullptr));
    EXPECT_EQ(loadFile(third).FtpServers[0].FtpPar.Password, QByteArray("changed"));
}

TEST_F(TaskFileTest, SftpServersRoundTripWithTheirPassphraseEnciphered)
{
    TFtpParams p;
    p.Host = u"sftp.example.org"_s;
    p.Username = u"deploy"_s;
    p.Port = 2222;
    p.Protocol = TServerProtocol::Sftp;
    p.SshAuth = TSshAuth::KeyFile;
    p.KeyFile = u"/home/deploy/.ssh/id_ed25519"_s;
    p.KeyPassphrase = "Zauberwort-9f3k";
    p.HostKey = u"SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"_s;
    CopyTask task;
    task.addServer().FtpPar = p;
    // Left over from a server switched back to FTP: not written.
    TFtpSettings &ftp = task.addServer();
    ftp.FtpPar.Host = u"ftp.example.org"_s;
    ftp.FtpPar.Username = u"anon"_s;
    ftp.FtpPar.KeyFile = u"/home/deploy/.ssh/id_rsa"_s;
    ftp.FtpPar.HostKey = u"SHA256:stale"_s;

    const QString first = m_taskDir + u"/sftp.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(task, first, nullptr));
    const TIniFile ini = TIniFile::fromBytes(ReadFile(first));
    EXPECT_EQ(ini.readString(u"Ftp000"_s, u"Protocol"_s), u"SFTP"_s);
    EXPECT_EQ(ini.readString(u"Ftp000"_s, u"SshAuth"_s), u"key"_s);
    EXPECT_EQ(ini.readString(u"Ftp000"_s, u"KeyFile"_s), u"/home/deploy/.ssh/id_ed25519"_s);
    EXPECT_FALSE(ini.readString(u"Ftp000"_s, u"KeyPassphrase"_s).isEmpty());
    EXPECT_FALSE(ini.toText().contains(u"Zauberwort"_s)) << "never in clear";
    for (const QString &key : {u"Protocol"_s, u"SshAuth"_s, u"KeyFile"_s, u"KeyPassphrase"_s, u"HostKey"_s})
        EXPECT_FALSE(ini.valueExists(u"Ftp001"_s, key)) << "an FTP server has no " << key.toStdString();

    CopyTask loaded = loadFile(first);
    ASSERT_EQ(loaded.FtpServers.size(), 2u);
    EXPECT_EQ(loaded.FtpServers[0].FtpPar, p);
    EXPECT_EQ(loaded.FtpServers[1].FtpPar.Protocol, TServerProtocol::Ftp);
    const QString second = m_taskDir + u"/sftp2.rlt"_s;
    ASSERT_TRUE(SaveTaskAs(loaded, second, nullptr));
    EXPECT_EQ(ReadFile(second), ReadFile(first)) << "the stored passphrase is written again as it was";

    for (const TSshAuth auth : {TSshAuth::Password, TSshAuth::Agent}) {
        loaded.FtpServers[0].FtpPar.SshAuth = auth;
        loaded.FtpServers[0].FtpPar.KeyPassphrase.clear();
        ASSERT_TRUE(SaveTaskAs(loaded, second, nullptr));
        const TFtpParams again = loadFile(second).FtpServers[0].FtpPar;
        EXPECT_EQ(again.SshAuth, auth);
        EXPECT_TRUE(again.KeyPassphrase.isEmpty());
    }
}

// Passwords keep their fixed block of 64 bytes; a key passphrase cut there
// would no longer open the key.
TEST_F(TaskFileTest, AKeyPassphraseIsKeptWholeWhateverItsLength)
{
    // The lengths lie just below, at and just above the 64 bytes of a password block, and then far
    // beyond it, where the text has to span several blocks.
    for (const qsizetype length : {63, 64, 65, 200, 1000}) {
        CopyTask task;
        TFtpParams &p = task.addServer().FtpPar;
        p.Host = u"sftp.example.org"_s;
        p.Username = u"deploy"_s;
        p.Protocol = TServerProtocol::Sftp;
        p.SshAuth = TSshAuth::KeyFile;
        p.KeyFile = u"/k"_s;
        p.KeyPassphrase = QByteArray(length, 'w');
        const QString name = m_taskDir + u"/long.rlt"_s;
        ASSERT_TRUE(SaveTaskAs(task, name, nullptr)) << length;
        EXPECT_EQ(loadFile(name).FtpServers[0].FtpPar.KeyPassphrase.size(), length);
    }
}

// A release folder moved elsewhere, task and all, still names its own
// files: every path of the task is stored relative to the task's folder,
// and a full path of an older task file is read as it stands.
TEST_F(TaskFileTest, EveryFileOfATaskMovesWithItsFolder)
{
    const QString oldRoot = m_dir.path() + u"/release"_s;
    const QString newRoot = m_dir.path() + u"/moved"_s;
    const auto file = [](const QString &root, const char *name) -> QString {
        return root + u'/' + QString::fromLatin1(name);
    };
    const char *const names[] = {"build/App.exe",   "build/Setup.exe",  "web/app.ver", "docs/readme.txt",
                                 "web/download.htt", "web/news.htt", "tasks/keep"};
    for (const char *name : names) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file(oldRoot, name)).absolutePath()));
        ASSERT_TRUE(WriteFile(file(oldRoot, name), "x"));
    }
    CopyTask task;
    task.VersionFile = file(oldRoot, "build/App.exe");
    task.SetupFile = file(oldRoot, "build/Setup.exe");
    task.VersionInfoFile = file(oldRoot, "web/app");
    task.ReportFile = file(oldRoot, "report.json");
    task.AdditionalFiles = {{file(oldRoot, "docs/readme.txt"), false}};
    task.HtmlPages = {{file(oldRoot, "web/download.htt"), {0, u"www"_s}}};
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, file(oldRoot, "tasks/app.rlt"), &error)) << error.toStdString();
    const std::optional<TIniFile> loaded = TIniFile::load(file(oldRoot, "tasks/app.rlt"));
    ASSERT_TRUE(loaded);
    const TIniFile &stored = *loaded;
    EXPECT_EQ(stored.readString(u"WWWTarget000"_s, u"Template"_s), u"../web/download.htt"_s);
    ASSERT_TRUE(QDir().rename(oldRoot, newRoot));

    const CopyTask moved = loadFile(file(newRoot, "tasks/app.rlt"));
    const std::pair<QString, const char *> paths[] = {
        {moved.VersionFile, "build/App.exe"},
        {moved.SetupFile, "build/Setup.exe"},
        {moved.VersionInfoFile + u".ver"_s, "web/app.ver"},
        {moved.AdditionalFiles.at(0).Name, "docs/readme.txt"},
        {moved.HtmlPages.at(0).Template, "web/download.htt"},
    };
    for (const auto &[held, name] : paths) {
        EXPECT_EQ(held, file(newRoot, name));
        EXPECT_TRUE(QFileInfo(held).isFile()) << name;
    }
    EXPECT_EQ(moved.ReportFile, file(newRoot, "report.json"));

    // A task saved when templates were stored with their full path.
    TIniFile old = stored;
    old.writeString(u"WWWTarget000"_s, u"Template"_s, file(newRoot, "web/news.htt"));
    CopyTask fromOld;
    LoadTaskFromIni(fromOld, old, newRoot + u"/tasks"_s);
    EXPECT_EQ(fromOld.HtmlPages.at(0).Template, file(newRoot, "web/news.htt")) << "a full path is read as it stands";
}

TEST(TaskFileRules, ProtocolAndPortOfStoredServers)
{
    // Without a stored port the protocol decides, 21 for FTP and 22 for SFTP, so the protocol must
    // be known before the port is chosen. A stored port is kept even if it is the usual one of the
    // other protocol. The protocol name is read in either case, and an unknown one means FTP.
    const struct {
        QString keys;
        TServerProtocol protocol;
        qint32 port;
    } rows[] = {
        {QString(), TServerProtocol::Ftp, 21},
        {u"Protocol=SFTP\n"_s, TServerProtocol::Sftp, 22},
        {u"Protocol=sftp\nPort=2222\n"_s, TServerProtocol::Sftp, 2222},
        {u"Protocol=FTP\nPort=22\n"_s, TServerProtocol::Ftp, 22},
        {u"Protocol=SCP\n"_s, TServerProtocol::Ftp, 21},
    };
    for (const auto &row : rows) {
        // The keys are appended last, so they belong to section Ftp000.
        const CopyTask t = loadText(u"[Global]\nFtpCount=1\n[Ftp000]\nHost=a\nUsername=u\n"_s + row.keys);
        ASSERT_EQ(t.FtpServers.size(), 1u);
        EXPECT_EQ(t.FtpServers[0].FtpPar.Protocol, row.protocol) << row.keys.toStdString();
        EXPECT_EQ(t.FtpServers[0].FtpPar.Port, row.port) << row.keys.toStdString();
    }
    const CopyTask ftp = loadText(u"[Global]\nFtpCount=1\n[Ftp000]\nHost=a\nUsername=u\n"
                                  u"SshAuth=agent\nKeyFile=/k\nHostKey=SHA256:x\n"_s);
    EXPECT_EQ(ftp.FtpServers[0].FtpPar.SshAuth, TSshAuth::Password) << "SSH keys of an FTP server are ignored";
    EXPECT_TRUE(ftp.FtpServers[0].FtpPar.KeyFile.isEmpty());
    EXPECT_TRUE(ftp.FtpServers[0].FtpPar.HostKey.isEmpty());
}

TEST(TaskFileRules, EdgeCasesOfLoading)
{
    // The middle server has no user name and is dropped. The third one keeps ID 2 from its section
    // number and does not become 1, otherwise targets that refer to it by ID would point
    // elsewhere.
    CopyTask t = loadText(u"[Global]\nFtpCount=3\n[Ftp000]\nHost=a\nUsername=u\n[Ftp001]\nHost=b\n"
                          u"[Ftp002]\nHost=c\nUsername=u\n"_s);
    ASSERT_EQ(t.FtpServers.size(), 2u);
    EXPECT_EQ(t.FtpServers[0].ID, 0);
    EXPECT_EQ(t.FtpServers[1].ID, 2);

    // Numbers outside the range move to its nearest end: a level of 0 or -3 becomes 1, and a
    // KeepVersion of -5 becomes -1.
    t = loadText(u"[Global]\nVersionLevel=0\nKeepVersion=-5\n"_s);
    EXPECT_EQ(t.VersionLevel, 1) << "a versioned name has at least the major version";
    EXPECT_EQ(t.KeepVersion, -1);
    const QString saved = SaveTaskToIni(t)->toText();
    EXPECT_TRUE(saved.contains(u"VersionLevel=1\r\nKeepVersion=-1\r\n"_s));
    EXPECT_EQ(loadText(u"[Global]\nVersionLevel=-3\n"_s).VersionLevel, 1);

    // The two results of 4 have different causes. "abc" is no number, so the level takes its
    // default, while 9 is a number above the range and is cut to 4; the default of KeepVersion
    // would be 1.
    t = loadText(u"[Global]\nVersionLevel=abc\nKeepVersion=9\n"_s);
    EXPECT_EQ(t.VersionLevel, 4) << "not a number: the default";
    EXPECT_EQ(t.KeepVersion, 4);

    // A negative count and one that is no number both mean that there are no entries.
    t = loadText(u"[Global]\nFtpCount=-3\nFileCount=junk\n"_s);
    EXPECT_TRUE(t.FtpServers.empty() && t.AdditionalFiles.empty());

    CopyTask binary;
    // The length is passed because the data starts with a zero byte, which would end a plain C
    // string at once. The 13 bytes are the 12 of the literal and its closing zero.
    LoadTaskFromIni(binary, TIniFile::fromBytes(QByteArray("\x00\x01\x02\xFF garbage", 13)), u"/x"_s);
    EXPECT_EQ(binary.VersionLevel, 4);
    EXPECT_EQ(binary.KeepVersion, 1);
    EXPECT_TRUE(binary.FtpServers.empty());
}

// The old fixture has no key for the list: it reads as off, and saving it
// unchanged gives the old bytes (SavesInOrderAndAgainByteIdentical).
TEST(TaskFileRules, ChecksumListOptionIsStoredOnlyWhenOn)
{
    EXPECT_FALSE(loadText(u"[Global]\nCreateMd5=1\n"_s).CreateChecksumList);
    CopyTask t = loadText(u"[Global]\nCreateChecksumList=1\n"_s);
    EXPECT_TRUE(t.CreateChecksumList);
    // Goes through the saved text and back, so that both the key's name and its value are known to
    // be readable by the loader.
    const TIniFile on = *SaveTaskToIni(t);
    EXPECT_TRUE(on.readBool(u"Global"_s, u"CreateChecksumList"_s, false));
    EXPECT_TRUE(loadText(on.toText()).CreateChecksumList);
    // Switched off, the key is left out and not written as 0, so the task looks just like one that
    // never had the option.
    t.CreateChecksumList = false;
    EXPECT_FALSE(SaveTaskToIni(t)->valueExists(u"Global"_s, u"CreateChecksumList"_s));
}

TEST(TaskFileRules, DataConnectionModeOfStoredServers)
{
    // Three servers cover the three states of the key: absent, 0 and 1. Absent must not be read as
    // 0.
    const CopyTask t = loadText(u"[Global]\nFtpCount=3\n"
                                u"[Ftp000]\nHost=a\nUsername=u\n"
                                u"[Ftp001]\nHost=b\nUsername=u\nPassive=0\n"
                                u"[Ftp002]\nHost=c\nUsername=u\nPassive=1\n"_s);
    ASSERT_EQ(t.FtpServers.size(), 3u);
    EXPECT_TRUE(t.FtpServers[0].FtpPar.Passive) << "no key: passive";
    EXPECT_FALSE(t.FtpServers[1].FtpPar.Passive) << "an explicit active mode is kept";
    EXPECT_TRUE(t.FtpServers[2].FtpPar.Passive);
    EXPECT_TRUE(TFtpSettings().FtpPar.Passive) << "a new server is passive";
}

TEST_F(TaskFileTest, MissingFileChangesNothingAndVersionIsRead)
{
    CopyTask task = loadFile(m_fixture);
    const QString missing = m_taskDir + u"/missing.rlt"_s;
    // Resolving already changes the task's name, before it is known whether the file exists. The
    // failed load then leaves the new name beside the old servers and the old log name.
    ResolveTaskName(task, missing);
    EXPECT_FALSE(LoadTask(task).loaded);
    EXPECT_EQ(task.TaskName, missing);
    EXPECT_EQ(task.FtpServers.size(), 3u) << "the previous contents stay";
    EXPECT_EQ(task.LogName, m_taskDir + u"/every-section.log"_s);

    ResolveTaskName(task, m_fixture);
    // The second argument looks up the version of a file: it gets a path, fills in the version and
    // returns whether it found one. Passing a function here spares the test a real program file.
    TaskLoadResult result = LoadTask(task, [](const QString &, QString &version) {
        version = u"4.7.3.12"_s;
        return true;
    });
    EXPECT_TRUE(result.loaded && result.errors.isEmpty());
    EXPECT_EQ(task.Version, u"4.7.3.12"_s);

    // A missing version does not make the load fail; it is reported in the errors. The version
    // found by the previous load must be cleared, or it would pass for that of the current file.
    result = LoadTask(task, [](const QString &, QString &) { return false; });
    EXPECT_TRUE(result.loaded);
    EXPECT_TRUE(task.Version.isEmpty());
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(result.errors[0], u"No version info found for:\r\n\""_s + task.VersionFile + u'"');
}

TEST_F(TaskFileTest, ResolvingNames)
{
    CopyTask task;
    ResolveTaskName(task, m_fixture);
    EXPECT_EQ(task.TaskPath, m_taskDir + u'/');
    EXPECT_EQ(QDir::currentPath(), m_taskDir) << "a full name makes its folder current";
    // A relative name is completed with the folder of the full name before it. TaskPath stays at
    // that folder and does not move on to "sub".
    ResolveTaskName(task, u"sub/other.rlt"_s);
    EXPECT_EQ(task.TaskName, m_taskDir + u"/sub/other.rlt"_s);
    EXPECT_EQ(task.TaskPath, m_taskDir + u'/');
    ResolveTaskName(task, QString());
    EXPECT_TRUE(task.TaskName.isEmpty());
}

TEST_F(TaskFileTest, AFailedSaveKeepsTheOldFileAndTheModifiedMark)
{
    CopyTask never;
    QString error;
    EXPECT_FALSE(SaveTask(never, &error)) << "a task without a file name is not saved";
    EXPECT_FALSE(error.isEmpty());

    relayon::test::SmallFileSystem fs(256 * 1024);
    QString target;
    if (fs.isMounted()) {
        target = fs.path() + u"/task.rlt"_s;
        ASSERT_TRUE(WriteFile(target, "old contents"));
        ASSERT_TRUE(fs.fill(u"filler"_s));
    } else if (geteuid() != 0) {
        target = m_taskDir + u"/ro/task.rlt"_s;
        ASSERT_TRUE(QDir().mkpath(m_taskDir + u"/ro"_s));
        ASSERT_TRUE(WriteFile(target, "old contents"));
        ASSERT_TRUE(QFile::setPermissions(m_taskDir + u"/ro"_s, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        GTEST_SKIP() << fs.reason().toStdString();
    }

    CopyTask task = loadFile(m_fixture);
    task.PgpID = QString(200000, u'x'); // larger than the space left
    task.Modified = true;
    EXPECT_FALSE(SaveTaskAs(task, target, &error));
    EXPECT_TRUE(error.contains(target)) << error.toStdString();
    EXPECT_TRUE(task.isModified());
    EXPECT_EQ(task.TaskName, target);
    EXPECT_EQ(ReadFile(target), QByteArray("old contents"));
    QFile::setPermissions(m_taskDir + u"/ro"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Task files hold the enciphered passwords: a new one is readable by its
// owner alone, whatever the umask, and saving again keeps the mode the
// owner gave the file.
TEST_F(TaskFileTest, ANewTaskFileIsTheOwnersAloneAndASavedOneKeepsItsMode)
{
    // With this umask an ordinary new file would get mode 0644, so 0600 below must have been asked
    // for explicitly.
    const test::ScopedUmask umask(022);
    CopyTask task = loadFile(m_fixture);
    const QString name = m_taskDir + u"/new.rlt"_s;
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, name, &error)) << error.toStdString();
    EXPECT_EQ(test::ModeOf(name), 0600);

    // 0640 differs both from the 0600 of a new task file and from the 0644 the umask would allow,
    // so neither can be mistaken for the kept mode.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    task.Modified = true;
    ASSERT_TRUE(SaveTask(task, &error)) << error.toStdString();
    EXPECT_EQ(test::ModeOf(name), 0640);
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(m_taskDir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"every-section.rlt"_s, u"new.rlt"_s}))
        << "no temporary file is left";
}
