#include "tasks/TaskCheck.h"

#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::WriteFile;

namespace {

// A clean task, one line a row so that a case can name the line it spoils.
// %1 is the task's folder.
const QString kCleanTask = uR"([Unicode]

[Global]
VersionFile=App.exe
SetupFile=Setup.exe
FtpCount=1
DirCount=1
FtpTargetCount=1
WWWTargetCount=1
FileCount=1

[Ftp000]
ID=0
Host=ftp.example.org
Port=21
Username=me

[Files000]
Name=docs/readme.txt
Prefix=0
[Directory000]
Name=/srv/out
Levelinfo=1
[FtpTarget000]
FtpConnection=0
Name=sub
[WWWTarget000]
Template=%1/page.htt
FtpConnection=0
Name=web)"_s;

struct Expected {
    int line;
    const char16_t *text; // a part of the problem's text
    bool stopsRun = false;
};

struct FaultCase {
    const char *name;
    std::map<int, QString> edits; // line number -> the lines that replace it
    std::vector<Expected> problems;
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class TaskCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = m_dir.path();
        for (const char16_t *file : {u"App.exe", u"Setup.exe", u"docs/readme.txt", u"page.htt"})
            ASSERT_TRUE(WriteFile(dir + u'/' + QString::fromUtf16(file), "x"));
    }

    QString withEdits(const std::map<int, QString> &edits) const
    {
        QStringList lines = kCleanTask.arg(dir).split(u'\n');
        for (auto it = edits.rbegin(); it != edits.rend(); ++it)
            lines[it->first - 1] = it->second;
        return lines.join(u"\r\n"_s);
    }

    QTemporaryDir m_dir;
    QString dir;
};

class TaskCheckFaults : public TaskCheck, public ::testing::WithParamInterface<FaultCase> {};

std::string describe(const std::vector<TTaskProblem> &problems)
{
    std::string text;
    for (const TTaskProblem &p : problems)
        text += std::to_string(p.line) + ": " + p.text.toStdString() + (p.stopsRun ? " [stops]" : "") + "\n";
    return text;
}

} // namespace

TEST_F(TaskCheck, CleanTaskHasNoProblems)
{
    const std::vector<TTaskProblem> problems = CheckTaskText(withEdits({}), dir);
    EXPECT_TRUE(problems.empty()) << describe(problems);
}

TEST_P(TaskCheckFaults, FindsTheFaultOnItsLine)
{
    const FaultCase &c = GetParam();
    const std::vector<TTaskProblem> problems = CheckTaskText(withEdits(c.edits), dir);
    ASSERT_EQ(problems.size(), c.problems.size()) << describe(problems);
    for (size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].line, c.problems[i].line) << describe(problems);
        EXPECT_TRUE(problems[i].text.contains(QString::fromUtf16(c.problems[i].text))) << describe(problems);
        EXPECT_EQ(problems[i].stopsRun, c.problems[i].stopsRun) << describe(problems);
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneFaultEach, TaskCheckFaults,
    ::testing::Values(
        FaultCase{"PortNotANumber", {{15, u"Port=34513x"_s}}, {{15, u"Port=34513x is not a number", true}}},
        FaultCase{"PortAboveRange", {{15, u"Port=70000"_s}}, {{15, u"Port=70000 is outside its range, 1 to 65535"}}},
        FaultCase{"ProxyPortNotANumber", {{17, u"ProxyPort=2l21"_s}}, {{17, u"ProxyPort=2l21 is not a number", true}}},
        FaultCase{"ServerIdNotANumber", {{13, u"ID=zero"_s}}, {{13, u"ID=zero is not a number", true}}},
        FaultCase{"SecureModeUnknown", {{17, u"UseFTPS=4"_s}}, {{17, u"UseFTPS=4 is outside its range, 0 to 3"}}},
        FaultCase{"ProtocolUnknown", {{17, u"Protocol=SFPT"_s}}, {{17, u"Protocol=SFPT is not one of FTP, SFTP: no run", true}}},
        FaultCase{"VersionLevelAboveRange", {{11, u"VersionLevel=9"_s}}, {{11, u"VersionLevel=9 is outside"}}},
        FaultCase{"FlagNotANumber", {{20, u"Prefix=yes"_s}}, {{20, u"Prefix=yes is not a number"}}},
        FaultCase{"FlagNeitherZeroNorOne", {{23, u"Levelinfo=2"_s}}, {{23, u"Levelinfo=2 is neither 0 nor 1"}}},
        FaultCase{"CountNotANumber",
                  {{10, u"FileCount=one"_s}},
                  {{10, u"FileCount=one is not a number"}, {18, u"[Files000] lies beyond FileCount=0"}}},
        FaultCase{"UnknownKey", {{23, u"Levelnfo=1"_s}}, {{23, u"Unknown key Levelnfo in [Directory000]"}}},
        FaultCase{"KeyInUnicodeSection", {{2, u"Foo=1"_s}}, {{2, u"Unknown key Foo in [Unicode]"}}},
        FaultCase{"UnknownSection", {{17, u"[Extra]"_s}}, {{17, u"Unknown section [Extra]"}}},
        FaultCase{"SectionBeyondCount", {{11, u"[Directory001]"_s}}, {{11, u"[Directory001] lies beyond DirCount=1"}}},
        FaultCase{"SectionMisnumbered", {{11, u"[Files1]"_s}}, {{11, u"[Files1] is not read"}}},
        FaultCase{"CountBeyondSections", {{7, u"DirCount=2"_s}}, {{7, u"DirCount=2, but there is no section [Directory001]"}}},
        FaultCase{"TargetNamesNoServer", {{25, u"FtpConnection=3"_s}}, {{25, u"FtpConnection=3 names no server", true}}},
        FaultCase{"PageNamesNoServer", {{29, u"FtpConnection=7"_s}}, {{29, u"FtpConnection=7 names no server", true}}},
        FaultCase{"ReferenceNotANumber", {{25, u"FtpConnection=O"_s}}, {{25, u"FtpConnection=O is not a number", true}}},
        FaultCase{"ReferenceNegative", {{25, u"FtpConnection=-1"_s}}, {{25, u"[FtpTarget000] names no server"}}},
        FaultCase{"TargetWithoutReference", {{25, u"Levelinfo=0"_s}}, {{24, u"[FtpTarget000] has no FtpConnection"}}},
        FaultCase{"ServerWithoutHost",
                  {{14, u"Host="_s}},
                  {{12, u"[Ftp000] has no Host; the server is ignored"},
                   {25, u"FtpConnection=0 names no server of the task (servers: none)", true},
                   {29, u"FtpConnection=0 names no server", true}}},
        FaultCase{"TwoServersOneId",
                  {{6, u"FtpCount=2"_s}, {17, u"[Ftp001]\r\nID=0\r\nHost=b.example.org\r\nUsername=u"_s}},
                  {{17, u"[Ftp001] has the ID 0 of [Ftp000]"}}},
        FaultCase{"ExeMissing", {{4, u"VersionFile=Apps.exe"_s}}, {{4, u"VersionFile in [Global]: no such file"}}},
        FaultCase{"SetupEmpty", {{5, u"SetupFile="_s}}, {{5, u"SetupFile in [Global] is empty"}}},
        FaultCase{"AdditionalFileMissing", {{19, u"Name=docs/gone.txt"_s}}, {{19, u"Name in [Files000]: no such file"}}},
        FaultCase{"TemplateMissing", {{28, u"Template=/nowhere/page.htt"_s}}, {{28, u"Template in [WWWTarget000]: no such file"}}},
        FaultCase{"KeyFileMissing",
                  {{16, u"Protocol=SFTP\r\nSshAuth=key\r\nKeyFile=/nowhere/id_ed25519"_s}},
                  {{18, u"KeyFile in [Ftp000]: no such file: /nowhere/id_ed25519"}}},
        FaultCase{"StrayLine", {{11, u"Port 21"_s}}, {{11, u"neither a [section] nor a key=value entry"}}},
        FaultCase{"RepeatedKey", {{17, u"port=2121"_s}}, {{17, u"port repeats the key of line 15"}}},
        FaultCase{"KeyBeforeFirstSection", {{1, u"Key=1\r\n[Unicode]"_s}}, {{1, u"Key comes before the first section"}}}),
    [](const ::testing::TestParamInfo<FaultCase> &row) { return std::string(row.param.name); });

// What the window saves must check clean: every key the writer writes is
// known, and every value it writes is one the check takes.
TEST_F(TaskCheck, SavedTaskChecksClean)
{
    CopyTask task;
    task.VersionFile = dir + u"/App.exe"_s;
    task.SetupFile = dir + u"/Setup.exe"_s;
    task.Prefix = u"app"_s;
    task.VersionInfoFile = dir + u"/web/app"_s;
    task.ReportFile = dir + u"/report.json"_s;
    task.KeepVersion = 2;
    task.CreateMd5 = task.CreatePgp = task.CreateChecksumList = true;
    task.PgpID = u"0xDEADBEEF"_s;
    task.addServer();
    task.addServer();
    TFtpSettings &ftp = task.FtpServers[0];
    ftp.FtpPar.Host = u"ftp.example.org"_s;
    ftp.FtpPar.Username = u"me"_s;
    ftp.FtpPar.Password = "secret";
    ftp.FtpPar.SecureMode = 2;
    ftp.FtpPar.CaseMode = TTextChange::tcUpper;
    ftp.FtpPar.Proxy = {u"proxy"_s, u"pu"_s, "pp", 3128, TIdFtpProxyType::fpcmCustomProxy};
    TFtpSettings &sftp = task.FtpServers[1];
    sftp.FtpPar.Host = u"sftp.example.org"_s;
    sftp.FtpPar.Port = kSftpPort;
    sftp.FtpPar.Protocol = TServerProtocol::Sftp;
    sftp.FtpPar.SshAuth = TSshAuth::KeyFile;
    sftp.FtpPar.KeyFile = dir + u"/docs/readme.txt"_s;
    sftp.FtpPar.KeyPassphrase = "phrase";
    sftp.FtpPar.HostKey = u"SHA256:abc"_s;
    sftp.FtpPar.Keyring = true;
    task.AdditionalFiles = {{dir + u"/docs/readme.txt"_s, true}};
    task.TargetDirs = {{u"/srv/out"_s, true}};
    task.FtpTargets = {{{ftp.ID, u"sub"_s}, true}, {{sftp.ID, {}}, false}};
    task.HtmlPages = {{dir + u"/page.htt"_s, {sftp.ID, u"web"_s}}};
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, dir + u"/task.rlt"_s, &error)) << error.toStdString();
    ASSERT_TRUE(SaveTask(task, &error)) << error.toStdString();

    const std::optional<std::vector<TTaskProblem>> problems = CheckTaskFile(dir + u"/task.rlt"_s);
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty()) << describe(*problems);
}

// Every number the writer puts in a task file is a place where a typo was
// read as a default without a word: each one, spoilt, is found on its line.
TEST_F(TaskCheck, EveryNumberTheWriterWritesIsChecked)
{
    CopyTask task;
    task.VersionFile = dir + u"/App.exe"_s;
    task.SetupFile = dir + u"/Setup.exe"_s;
    TFtpSettings &server = task.addServer();
    server.FtpPar.Host = u"h"_s;
    server.FtpPar.Username = u"u"_s;
    task.AdditionalFiles = {{dir + u"/docs/readme.txt"_s, false}};
    task.TargetDirs = {{u"/srv/out"_s, false}};
    task.FtpTargets = {{{server.ID, {}}, false}};
    task.HtmlPages = {{dir + u"/page.htt"_s, {server.ID, {}}}};
    task.TaskPath = dir + u'/';
    const QStringList lines = SaveTaskToIni(task)->toText().split(u"\r\n"_s);
    int numbers = 0;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const TIniLine line = ParseIniLine(lines[at]);
        if (line.kind != TIniLine::Entry || !TIniFile::parseInteger(line.value))
            continue;
        ++numbers;
        QStringList spoilt = lines;
        spoilt[at] = line.name.toString() + u'=' + line.value.toString() + u'x';
        const std::vector<TTaskProblem> problems = CheckTaskText(spoilt.join(u"\r\n"_s), dir);
        ASSERT_FALSE(problems.empty()) << lines[at].toStdString();
        EXPECT_EQ(problems.front().line, at + 1) << describe(problems);
        EXPECT_TRUE(problems.front().text.contains(u"is not a number"_s)) << describe(problems);
    }
    EXPECT_GT(numbers, 20);
}

TEST_F(TaskCheck, ReadsEveryEncodingALoadTakes)
{
    const QString text = withEdits({{15, u"Port=34513x"_s}});
    QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    const std::pair<const char *, QByteArray> files[] = {
        {"utf-16le", le.encode(text)},
        {"utf-16be", be.encode(text)},
        {"utf-8", "\xEF\xBB\xBF" + text.toUtf8()},
    };
    for (const auto &[name, bytes] : files) {
        ASSERT_TRUE(WriteFile(dir + u"/t.rlt"_s, bytes));
        const std::optional<std::vector<TTaskProblem>> problems = CheckTaskFile(dir + u"/t.rlt"_s);
        ASSERT_TRUE(problems) << name;
        const auto port = std::find_if(problems->begin(), problems->end(),
                                       [](const TTaskProblem &p) { return p.text.startsWith(u"Port=34513x"_s); });
        ASSERT_NE(port, problems->end()) << name << "\n" << describe(*problems);
        EXPECT_TRUE(port->stopsRun);
    }
    EXPECT_FALSE(CheckTaskFile(dir + u"/none.rlt"_s));
}
