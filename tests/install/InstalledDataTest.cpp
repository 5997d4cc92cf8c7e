// The files a desktop needs besides the program, checked as installed: a
// copy of the build goes to a throwaway DESTDIR once, and the freedesktop
// tools look at it there, as a package's users' systems would.

#include "install/InstallTools.h"
#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

const QString kTaskType = u"application/x-relayon-task"_s;

// The build folder holds src/relayon.
QString buildDir()
{
    return QFileInfo(QStringLiteral(RELAYON_BINARY)).dir().absolutePath() + u"/.."_s;
}

// The options `relayon -help` lists, every form of a line ("-q, --quiet"),
// a valued one with its ":" or "=" ("-lang:", "--log-file=").
std::set<QString> optionsOfHelp()
{
    test::RelayonProcess relayon;
    const test::ProcessResult help = relayon.run({u"-help"_s});
    // The options of a line come before two blanks and their meaning.
    static const QRegularExpression line(uR"(^\s+(-\S*(?:, -\S*)*)(?:\s\s|$))"_s,
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression option(uR"(^(-[a-z-]*)([:=][A-Z]+)?$)"_s);
    std::set<QString> options;
    for (auto it = line.globalMatch(help.out + help.err); it.hasNext();) {
        for (const QString &word : it.next().captured(1).split(u", "_s)) {
            const QRegularExpressionMatch m = option.match(word);
            if (m.hasMatch())
                options.insert(m.captured(1) + m.captured(2).left(1));
        }
    }
    return options;
}

// A std::set is sorted, so equal sets give equal strings, and a failed comparison shows the words
// side by side.
std::string joined(const std::set<QString> &words)
{
    return QStringList(words.begin(), words.end()).join(u' ').toStdString();
}

class InstalledData : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_destDir = std::make_unique<QTemporaryDir>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DESTDIR"_s, s_destDir->path());
        s_install = RunTool(u"cmake"_s, {u"--install"_s, buildDir(), u"--prefix"_s, u"/usr"_s}, env);
    }
    static void TearDownTestSuite() { s_destDir.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_install.exitCode, 0) << s_install.out.toStdString() << s_install.err.toStdString();
    }

    static QString installed(const QString &path) { return s_destDir->path() + u"/usr/"_s + path; }

    // The manual page is installed compressed, as Debian wants it; the
    // checks read it unpacked beside the installation.
    static QString manualPage(const QString &page = u"man1/relayon.1"_s)
    {
        const QString unpacked = s_destDir->path() + u'/' + QFileInfo(page).fileName();
        if (!QFileInfo::exists(unpacked)) {
            QProcess gzip;
            gzip.setStandardOutputFile(unpacked);
            gzip.start(u"gzip"_s, {u"-dc"_s, installed(u"share/man/"_s + page + u".gz"_s)});
            gzip.waitForFinished();
        }
        return unpacked;
    }

    // Where the freedesktop tools find only the system's data and ours, and
    // no user's own MIME types or default applications.
    QProcessEnvironment desktopEnvironment() const
    {
        // Starts empty instead of from the system environment, so no XDG setting of the user's
        // session gets in; PATH alone is carried over, to find the tools.
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_DATA_HOME"_s, m_home.path() + u"/data"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.path() + u"/config"_s);
        // The folders are searched in this order, so the installed data comes before the system's.
        // The system folder is still needed for the common MIME types.
        env.insert(u"XDG_DATA_DIRS"_s, installed(u"share"_s) + u":/usr/share"_s);
        // Without a known desktop xdg-mime asks file(1), which knows nothing
        // of the shared-mime-info database; on GNOME it asks gio.
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
        // Keeps gio to its built-in local file access, without the gvfs services of a desktop
        // session.
        env.insert(u"GIO_USE_VFS"_s, u"local"_s);
        return env;
    }

    static std::unique_ptr<QTemporaryDir> s_destDir;
    static ToolResult s_install;
    QTemporaryDir m_home;
};

std::unique_ptr<QTemporaryDir> InstalledData::s_destDir;
ToolResult InstalledData::s_install;

TEST_F(InstalledData, ValidatorsFindNothingToReport)
{
    SKIP_WITHOUT(u"desktop-file-validate"_s, u"appstreamcli"_s, u"groff"_s);
    struct Check {
        QString program;
        QStringList arguments;
    };
    const Check checks[] = {
        {u"desktop-file-validate"_s, {installed(u"share/applications/org.relayon.Relayon.desktop"_s)}},
        {u"appstreamcli"_s,
         {u"validate"_s, u"--no-net"_s, u"--no-color"_s,
          installed(u"share/metainfo/org.relayon.Relayon.metainfo.xml"_s)}},
        // groff says nothing at all about a page without mistakes.
        {u"groff"_s, {u"-man"_s, u"-ww"_s, u"-z"_s, manualPage()}},
        {u"groff"_s, {u"-man"_s, u"-ww"_s, u"-z"_s, manualPage(u"man1/relayon-cli.1"_s)}},
        {u"groff"_s, {u"-man"_s, u"-ww"_s, u"-z"_s, manualPage(u"man5/relayon-task.5"_s)}},
    };
    for (const Check &check : checks) {
        const ToolResult r = RunTool(check.program, check.arguments);
        EXPECT_EQ(r.exitCode, 0) << check.program.toStdString() << ": " << r.out.toStdString()
                                 << r.err.toStdString();
        if (check.program != u"appstreamcli"_s) {
            EXPECT_EQ(r.out + r.err, QString()) << check.program.toStdString();
        }
    }
}

TEST_F(InstalledData, MetainfoNamesTheProgramsVersion)
{
    test::RelayonProcess relayon;
    const test::ProcessResult version = relayon.run({u"-version"_s});
    const QRegularExpressionMatch number = QRegularExpression(u"\\d+(\\.\\d+)+"_s).match(version.out);
    ASSERT_TRUE(number.hasMatch()) << version.out.toStdString();
    const QString metainfo = ReadText(installed(u"share/metainfo/org.relayon.Relayon.metainfo.xml"_s));
    EXPECT_TRUE(metainfo.contains(u"<release version=\"%1\""_s.arg(number.captured())))
        << number.captured().toStdString();
}

TEST_F(InstalledData, ManualPageDescribesEveryOption)
{
    const QString page = ReadText(manualPage());
    ASSERT_FALSE(page.isEmpty());
    const std::set<QString> options = optionsOfHelp();
    ASSERT_FALSE(options.empty());
    for (QString option : options) {
        option.remove(u':').remove(u'=');
        // roff writes a hyphen meant to be typed as "\-".
        EXPECT_TRUE(page.contains(QString(option).replace(u"-"_s, u"\\-"_s)))
            << option.toStdString();
    }
}

// A task written by hand needs every key the program reads: the page must
// name each section and key that a task using every feature is saved with.
// A task that uses every feature the task file can hold, so that saving it
// writes every section and key the program reads.
TIniFile taskWithEveryKey()
{
    CopyTask task;
    task.TaskPath = u"/srv/release/"_s;
    task.VersionFile = u"/srv/release/bin/App.exe"_s;
    task.SetupFile = u"/srv/release/bin/AppSetup.exe"_s;
    task.Prefix = u"app"_s;
    task.VersionInfoFile = u"/srv/release/web/app"_s;
    task.ReportFile = u"/srv/release/run.json"_s;
    task.CreateChecksumList = true;
    TFtpSettings ftp;
    ftp.FtpPar.Host = u"ftp.example.com"_s;
    ftp.FtpPar.Username = u"deploy"_s;
    ftp.FtpPar.Keyring = true;
    ftp.FtpPar.Proxy.Server = u"proxy.example.com"_s;
    TFtpSettings sftp;
    sftp.ID = 1;
    sftp.FtpPar.Protocol = TServerProtocol::Sftp;
    sftp.FtpPar.Host = u"files.example.com"_s;
    sftp.FtpPar.SshAuth = TSshAuth::KeyFile;
    sftp.FtpPar.KeyFile = u"~/.ssh/id_ed25519"_s;
    task.FtpServers = {ftp, sftp};
    task.AdditionalFiles = {{u"/srv/release/readme.txt"_s, true}};
    task.TargetDirs = {{u"/srv/mirror"_s, true}};
    task.FtpTargets = {{{0, u"download"_s}, true}};
    task.HtmlPages = {{u"app.htt"_s, {1, u"www"_s}}};
    return SaveTaskToIni(task).value_or(TIniFile());
}

// The "[Section]" names without their index, and every key, of the text.
std::set<QString> namesOf(const TIniFile &ini)
{
    static const QRegularExpression index(u"\\d+$"_s);
    std::set<QString> names;
    for (const QString &section : ini.sectionNames()) {
        names.insert(u'[' + QString(section).remove(index) + u']');
        for (const QString &key : ini.keyNames(section))
            names.insert(key);
    }
    return names;
}

TEST_F(InstalledData, TaskFilePageDescribesEverySectionAndKey)
{
    const TIniFile ini = taskWithEveryKey();

    const QString page = ReadText(manualPage(u"man5/relayon-task.5"_s));
    ASSERT_FALSE(page.isEmpty());
    static const QRegularExpression index(u"\\d+$"_s);
    for (const QString &section : ini.sectionNames()) {
        const QString name = QString(section).remove(index);
        EXPECT_TRUE(page.contains(u'[' + name)) << section.toStdString();
        for (const QString &key : ini.keyNames(section)) {
            EXPECT_TRUE(page.contains(u"\n.BI "_s + key + u'=')) << section.toStdString() << ": " << key.toStdString();
        }
    }
}

// The example tasks of the documentation, typed by a reader as they are:
// each names only sections and keys the program knows, so none is silently
// ignored, and loads with its lists whole.
TEST_F(InstalledData, DocumentedExampleTasksUseOnlyKnownKeys)
{
    const std::set<QString> known = namesOf(taskWithEveryKey());
    ASSERT_TRUE(known.contains(u"HostKey"_s));
    const ToolResult shown = RunTool(u"groff"_s, {u"-man"_s, u"-Tascii"_s, u"-P-cbou"_s,
                                                  manualPage(u"man5/relayon-task.5"_s)});
    const QString page = shown.out.section(u"\nEXAMPLE\n"_s, 1).section(u"\nNOTES\n"_s, 0, 0);
    const QString readme = ReadText(installed(u"share/doc/relayon-cli/README.md"_s));
    const struct {
        const char *where;
        QString text;
    } examples[] = {
        {"relayon-task(5) EXAMPLE", page},
        {"README, first release", readme.section(u"```ini\n"_s, 1).section(u"```"_s, 0, 0)},
    };
    for (const auto &example : examples) {
        const TIniFile ini = TIniFile::fromText(example.text);
        ASSERT_FALSE(ini.sectionNames().isEmpty()) << example.where;
        for (const QString &name : namesOf(ini))
            EXPECT_TRUE(known.contains(name)) << example.where << ": " << name.toStdString();
        CopyTask task;
        LoadTaskFromIni(task, ini, u"/srv/release"_s);
        EXPECT_EQ(task.FtpServers.size(), 1u) << example.where;
        EXPECT_EQ(task.TargetDirs.size(), 1u) << example.where;
        EXPECT_EQ(task.FtpTargets.size(), 1u) << example.where;
    }
}

// The page's way of keeping UTF-16 task files diffable, typed as it is
// shown: git then shows the change of a task the program saved as text,
// and a task kept in UTF-8 as it is.
TEST_F(InstalledData, TaskFilePageMakesGitShowTaskChangesAsText)
{
    SKIP_WITHOUT(u"groff"_s, u"git"_s, u"iconv"_s, u"od"_s, u"bash"_s);
    const ToolResult shown = RunTool(u"groff"_s, {u"-man"_s, u"-Tascii"_s, u"-P-cbou"_s,
                                                  manualPage(u"man5/relayon-task.5"_s)});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    QStringList attributes;
    QStringList command;
    for (QString line : shown.out.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"*.rlt "_s))
            attributes << line;
        else if (line.startsWith(u"git config diff."_s) || (!command.isEmpty() && command.last().endsWith(u'\\')))
            command << line;
    }
    ASSERT_EQ(attributes.size(), 1) << shown.out.toStdString();
    ASSERT_FALSE(command.isEmpty()) << shown.out.toStdString();

    QTemporaryDir repo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_home.path());
    env.insert(u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s);
    const auto git = [&](const QStringList &arguments) { return RunTool(u"git"_s, arguments, env, repo.path()); };
    ASSERT_EQ(git({u"init"_s, u"-q"_s}).exitCode, 0);
    ASSERT_TRUE(WriteFile(repo.filePath(u".gitattributes"_s), attributes.first().toUtf8() + '\n'));
    const ToolResult configured = RunTool(u"bash"_s, {u"-c"_s, command.join(u'\n')}, env, repo.path());
    ASSERT_EQ(configured.exitCode, 0) << command.join(u'\n').toStdString() << "\n" << configured.err.toStdString();

    CopyTask task;
    task.Prefix = u"before"_s;
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, repo.filePath(u"saved.rlt"_s), &error)) << error.toStdString();
    ASSERT_TRUE(WriteFile(repo.filePath(u"typed.rlt"_s), "[Global]\nPrefix=before\n"));
    ASSERT_EQ(git({u"add"_s, u"."_s}).exitCode, 0);
    ASSERT_EQ(git({u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@example.com"_s, u"commit"_s, u"-qm"_s,
                   u"t"_s}).exitCode, 0);
    task.Prefix = u"after"_s;
    ASSERT_TRUE(SaveTaskAs(task, repo.filePath(u"saved.rlt"_s), &error)) << error.toStdString();
    ASSERT_TRUE(WriteFile(repo.filePath(u"typed.rlt"_s), "[Global]\nPrefix=after\n"));
    for (const QString &file : {u"saved.rlt"_s, u"typed.rlt"_s}) {
        const ToolResult diff = git({u"diff"_s, u"--"_s, file});
        EXPECT_TRUE(diff.out.contains(u"\n-Prefix=before"_s) && diff.out.contains(u"\n+Prefix=after"_s))
            << file.toStdString() << ":\n" << diff.out.toStdString() << diff.err.toStdString();
    }
}

TEST_F(InstalledData, BashCompletesOptionsValuesAndTaskFiles)
{
    SKIP_WITHOUT(u"bash"_s);
    // bash-completion loads a command's script by the command's name.
    for (const QString &program : {u"relayon"_s, u"relayon-cli"_s}) {
        const ToolResult registered =
            RunTool(u"bash"_s, {u"-c"_s, u"source \"$1\" && complete -p \"$2\""_s, u"bash"_s,
                                installed(u"share/bash-completion/completions/"_s + program), program});
        EXPECT_EQ(registered.exitCode, 0) << program.toStdString() << ": " << registered.err.toStdString();
        EXPECT_TRUE(registered.out.contains(u"-F _relayon "_s)) << registered.out.toStdString();
    }
    const QString script = installed(u"share/bash-completion/completions/relayon"_s);

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"tasks"_s));
    for (const QString &name : {u"release.rlt"_s, u"OLD.RLT"_s, u"notes.txt"_s, u"run.json"_s})
        ASSERT_TRUE(WriteFile(dir.filePath(name), "x"));

    // bash splits "-lang:d" into "-lang", ":", "d".
    struct Case {
        QStringList words;
        std::set<QString> offered;
    };
    const Case cases[] = {
        {{u"-"_s}, optionsOfHelp()},
        {{u"-pro"_s}, {u"-probe-write"_s}},
        {{u"-lang"_s, u":"_s, u"d"_s}, {u"de"_s}},
        {{u"-lang:d"_s}, {u"-lang:de"_s}},
        {{u"--report"_s, u"="_s, u"ru"_s}, {u"run.json"_s}},
        {{u"--report"_s, u"ru"_s}, {u"run.json"_s}},
        {{u"--log-file"_s, u"="_s, u"no"_s}, {u"notes.txt"_s}},
        {{u"--log-f"_s}, {u"--log-file="_s}},
        {{u"--expect-version"_s, u"4"_s}, {}},
        {{u"-force"_s, u""_s}, {u"release.rlt"_s, u"OLD.RLT"_s, u"tasks"_s}},
    };
    const QString complete = uR"(source "$1"; shift; COMP_WORDS=(relayon "$@"); COMP_CWORD=$#
_relayon; printf '%s\n' "${COMPREPLY[@]}")"_s;
    for (const Case &c : cases) {
        const ToolResult r = RunTool(u"bash"_s, QStringList{u"-c"_s, complete, u"bash"_s, script} + c.words,
                                     QProcessEnvironment::systemEnvironment(), dir.path());
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        const std::set<QString> offered(lines.begin(), lines.end());
        EXPECT_EQ(joined(offered), joined(c.offered)) << c.words.join(u' ').toStdString() << "\n" << r.err.toStdString();
    }
}

TEST_F(InstalledData, FileManagersKnowTaskFilesAndWhichProgramOpensThem)
{
    SKIP_WITHOUT(u"update-mime-database"_s, u"update-desktop-database"_s, u"xdg-mime"_s, u"gio"_s);
    for (const auto &[tool, folder] : {std::pair{u"update-mime-database"_s, u"share/mime"_s},
                                       std::pair{u"update-desktop-database"_s, u"share/applications"_s}}) {
        const ToolResult r = RunTool(tool, {installed(folder)});
        ASSERT_EQ(r.exitCode, 0) << tool.toStdString() << ": " << r.err.toStdString();
    }

    QTemporaryDir dir;
    // Saved by the program, under a name that does not tell what it is.
    CopyTask saved;
    QString error;
    ASSERT_TRUE(SaveTaskAs(saved, dir.filePath(u"release-task"_s), &error)) << error.toStdString();
    ASSERT_TRUE(WriteFile(dir.filePath(u"older.rlt"_s), "[Global]\r\nVersionFile=bin/App.exe\r\n"));
    ASSERT_TRUE(WriteFile(dir.filePath(u"notes.txt"_s), "[Global]\r\nVersionFile=bin/App.exe\r\n"));

    struct Case {
        QString file;
        bool isTask;
    };
    const Case cases[] = {{u"release-task"_s, true}, {u"older.rlt"_s, true}, {u"notes.txt"_s, false}};
    for (const Case &c : cases) {
        const ToolResult r =
            RunTool(u"xdg-mime"_s, {u"query"_s, u"filetype"_s, dir.filePath(c.file)}, desktopEnvironment());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed() == kTaskType, c.isTask) << c.file.toStdString() << ": " << r.out.toStdString();
    }

    const ToolResult opener = RunTool(u"xdg-mime"_s, {u"query"_s, u"default"_s, kTaskType}, desktopEnvironment());
    EXPECT_EQ(opener.out.trimmed(), u"org.relayon.Relayon.desktop"_s) << opener.err.toStdString();
}

} // namespace
