// The two .deb files of this build, made once for every test: relayon-cli
// (the unattended run and the files both programs share) and relayon (the
// window), looked at with the tools a user's and a CI image's apt would use.

#include "ProgramVersion.h"
#include "install/InstallTools.h"
#include "sftp/PrivateFolder.h"
#include "sftp/SshAskPass.h"
#include "testsupport/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>

#include <map>
#include <memory>
#include <set>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Any fixed moment will do: both packagings below must show it, not the
// time the files were made.
const QString kSourceDateEpoch = u"1767225600"_s;

// The package names of a Depends field, without versions and alternatives.
std::set<QString> dependedOn(const QString &field)
{
    std::set<QString> names;
    static const QRegularExpression separator(u"[,|]"_s);
    for (const QString &part : field.split(separator, Qt::SkipEmptyParts))
        names.insert(part.trimmed().section(u' ', 0, 0));
    return names;
}

class BuiltPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!MissingTool({u"dpkg-deb"_s, u"dpkg-shlibdeps"_s}).isEmpty())
            return;
        s_first = std::make_unique<QTemporaryDir>();
        s_second = std::make_unique<QTemporaryDir>();
        s_setup = pack(s_first->path());
        if (s_setup.exitCode != 0)
            return;
        // Newer times on what goes into the packages: only the fixed
        // moment must reach them.
        for (const char *file : {"/src/relayon", "/src/relayon-cli", "/packaging/changelog.gz"})
            RunTool(u"touch"_s, {QStringLiteral(RELAYON_BUILD_DIR) + QLatin1StringView(file)});
        s_setup = pack(s_second->path());
    }
    static void TearDownTestSuite()
    {
        s_first.reset();
        s_second.reset();
    }

    void SetUp() override
    {
        SKIP_WITHOUT(u"dpkg-deb"_s, u"dpkg-shlibdeps"_s);
        ASSERT_EQ(s_setup.exitCode, 0) << s_setup.out.toStdString() << s_setup.err.toStdString();
    }

    static ToolResult pack(const QString &into)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"SOURCE_DATE_EPOCH"_s, kSourceDateEpoch);
        return RunTool(QStringLiteral(RELAYON_CPACK),
                       {u"--config"_s, QStringLiteral(RELAYON_BUILD_DIR "/CPackConfig.cmake"), u"-B"_s, into}, env);
    }

    static QString deb(const QString &package, const QTemporaryDir &dir = *s_first)
    {
        return dir.filePath(package + u'_' + QString::fromLatin1(kProgramVersion) + u"_amd64.deb"_s);
    }

    static QString field(const QString &package, const QString &name)
    {
        return RunTool(u"dpkg-deb"_s, {u"-f"_s, deb(package), name}).out.trimmed();
    }

    // Path (without the leading ".") to the link target, or empty for a file.
    static std::map<QString, QString> contents(const QString &package)
    {
        std::map<QString, QString> entries;
        const ToolResult list = RunTool(u"dpkg-deb"_s, {u"-c"_s, deb(package)});
        for (const QString &line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'd'))
                continue;
            const QString path = line.section(u" ./"_s, 1);
            entries[u'/' + path.section(u" -> "_s, 0, 0)] = path.section(u" -> "_s, 1);
        }
        return entries;
    }

    static std::unique_ptr<QTemporaryDir> s_first;
    static std::unique_ptr<QTemporaryDir> s_second;
    static ToolResult s_setup;
};

std::unique_ptr<QTemporaryDir> BuiltPackages::s_first;
std::unique_ptr<QTemporaryDir> BuiltPackages::s_second;
ToolResult BuiltPackages::s_setup;

// A CI image that installs the console package must not pull in a display
// stack: no GUI library linked, none depended on.
TEST_F(BuiltPackages, ConsolePackageNeedsNoDisplayLibraries)
{
    SKIP_WITHOUT(u"ldd"_s);
    QTemporaryDir root;
    ASSERT_EQ(RunTool(u"dpkg-deb"_s, {u"-x"_s, deb(u"relayon-cli"_s), root.path()}).exitCode, 0);
    const ToolResult ldd = RunTool(u"ldd"_s, {root.filePath(u"usr/bin/relayon-cli"_s)});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    ASSERT_TRUE(ldd.out.contains(u"libQt6Core"_s)) << ldd.out.toStdString();
    const std::set<QString> depends = dependedOn(field(u"relayon-cli"_s, u"Depends"_s));
    ASSERT_TRUE(depends.contains(u"libqt6core6"_s)) << field(u"relayon-cli"_s, u"Depends"_s).toStdString();
    const struct {
        QString library;
        QString package;
    } display[] = {
        {u"libQt6Gui"_s, u"libqt6gui6"_s},       {u"libQt6Widgets"_s, u"libqt6widgets6"_s},
        {u"libQt6PrintSupport"_s, u"libqt6printsupport6"_s}, {u"libQt6OpenGL"_s, u"libqt6opengl6"_s},
        {u"libGL"_s, u"libgl1"_s},               {u"libX11"_s, u"libx11-6"_s},
    };
    for (const auto &d : display) {
        EXPECT_FALSE(ldd.out.contains(d.library + u'.')) << d.library.toStdString() << "\n" << ldd.out.toStdString();
        EXPECT_FALSE(depends.contains(d.package)) << d.package.toStdString();
    }
}

// The window's package takes the shared files from the console package:
// it depends on exactly this version of it, ships none of its files again,
// and every link it ships leads to a file that one of the two ships.
TEST_F(BuiltPackages, WindowPackageBuildsOnTheConsolePackage)
{
    const std::set<QString> depends = dependedOn(field(u"relayon"_s, u"Depends"_s));
    EXPECT_TRUE(depends.contains(u"relayon-cli"_s));
    EXPECT_TRUE(field(u"relayon"_s, u"Depends"_s)
                    .contains(u"relayon-cli (= "_s + QString::fromLatin1(kProgramVersion) + u')'));
    EXPECT_FALSE(dependedOn(field(u"relayon-cli"_s, u"Depends"_s)).contains(u"relayon"_s));

    const std::map<QString, QString> console = contents(u"relayon-cli"_s);
    const std::map<QString, QString> window = contents(u"relayon"_s);
    ASSERT_TRUE(console.contains(u"/usr/bin/relayon-cli"_s));
    ASSERT_TRUE(window.contains(u"/usr/bin/relayon"_s));
    for (const auto &[path, target] : window) {
        // Debian wants a copyright file in each package's own folder.
        if (!path.startsWith(u"/usr/share/doc/relayon/"_s)) {
            EXPECT_FALSE(console.contains(path)) << path.toStdString() << " is in both packages";
        }
        if (target.isEmpty())
            continue;
        const QString resolved = QDir::cleanPath(QFileInfo(path).path() + u'/' + target);
        const auto inConsole = console.find(resolved);
        EXPECT_TRUE((inConsole != console.end() && inConsole->second.isEmpty()) ||
                    (window.contains(resolved) && window.at(resolved).isEmpty()))
            << path.toStdString() << " -> " << resolved.toStdString() << " is in no package";
    }
    for (const QString &shared : {u"/usr/share/locale/de/LC_MESSAGES/relayon.mo"_s,
                                  u"/usr/share/man/man5/relayon-task.5.gz"_s,
                                  u"/usr/share/doc/relayon-cli/README.md"_s,
                                  u"/usr/share/doc/relayon-cli/examples/myapp.rlt"_s})
        EXPECT_TRUE(console.contains(shared)) << shared.toStdString();
}

// Whatever `make install` installs reaches a user of the packages: an
// install rule that names no package's component would be left out of both.
TEST_F(BuiltPackages, EveryInstalledFileIsInAPackage)
{
    QTemporaryDir destDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DESTDIR"_s, destDir.path());
    const ToolResult install = RunTool(QStringLiteral(RELAYON_CMAKE),
                                       {u"--install"_s, QStringLiteral(RELAYON_BUILD_DIR), u"--prefix"_s, u"/usr"_s}, env);
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const std::map<QString, QString> console = contents(u"relayon-cli"_s);
    const std::map<QString, QString> window = contents(u"relayon"_s);
    QDirIterator it(destDir.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next().mid(destDir.path().size());
        ++files;
        EXPECT_TRUE(console.contains(path) || window.contains(path)) << path.toStdString() << " is in no package";
    }
    EXPECT_GT(files, 10);
}

// A package that lintian rejects will not get into a Debian archive, and its
// errors and warnings (missing copyright, wrong permissions, an unstripped
// program, a broken manual page) are what a user's apt meets too.
TEST_F(BuiltPackages, LintianFindsNothingToReport)
{
    SKIP_WITHOUT(u"lintian"_s);
    const ToolResult lint = RunTool(u"lintian"_s, {u"--tag-display-limit"_s, u"0"_s, deb(u"relayon-cli"_s),
                                                  deb(u"relayon"_s)});
    const QStringList findings = lint.out.split(u'\n').filter(QRegularExpression(u"^[EW]: "_s));
    EXPECT_TRUE(findings.isEmpty()) << lint.out.toStdString() << lint.err.toStdString();
}

TEST_F(BuiltPackages, TwoPackagingsGiveTheSameBytes)
{
    for (const QString &package : {u"relayon-cli"_s, u"relayon"_s}) {
        const QByteArray first = ReadFile(deb(package));
        ASSERT_FALSE(first.isEmpty()) << package.toStdString();
        EXPECT_TRUE(first == ReadFile(deb(package, *s_second))) << package.toStdString() << " differs";
    }
    const ToolResult list = RunTool(u"dpkg-deb"_s, {u"-c"_s, deb(u"relayon-cli"_s)});
    EXPECT_TRUE(list.out.contains(u" 2026-01-01 00:00 ./usr/bin/relayon-cli"_s)) << list.out.toStdString();
}

// What a CI image does with the package alone: the unpacked program
// publishes a release from a task file written by hand, in German with the
// package's own catalogues, and answers ssh as its askpass.
class UnpackedConsoleProgram : public BuiltPackages {
protected:
    void SetUp() override
    {
        BuiltPackages::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(RunTool(u"dpkg-deb"_s, {u"-x"_s, deb(u"relayon-cli"_s), m_root.path()}).exitCode, 0);
    }

    QString program() const { return m_root.filePath(u"usr/bin/relayon-cli"_s); }

    ToolResult run(const QStringList &arguments, const QString &workingDir = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.path() + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, m_home.path() + u"/cache"_s);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        return RunTool(program(), arguments, env, workingDir);
    }

    QTemporaryDir m_root;
    QTemporaryDir m_home;
};

TEST_F(UnpackedConsoleProgram, PublishesAReleaseFromAHandWrittenTask)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir().mkpath(work.filePath(u"bin"_s)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), work.filePath(u"bin/App.exe"_s)));
    ASSERT_TRUE(WriteFile(work.filePath(u"bin/AppSetup.exe"_s), "setup"));
    ASSERT_TRUE(WriteFile(work.filePath(u"app.rlt"_s), "; written by hand, as relayon-task(5) describes\n"
                                                       "[Global]\n"
                                                       "VersionFile=bin/App.exe\n"
                                                       "SetupFile=bin/AppSetup.exe\n"
                                                       "Prefix=app\n"
                                                       "CreateMd5=1\n"
                                                       "DirCount=1\n"
                                                       "\n"
                                                       "[Directory000]\n"
                                                       "Name=out\n"));
    const ToolResult r = run({u"-lang:de"_s, u"-force"_s, u"-continue"_s, work.filePath(u"app.rlt"_s), u"--report"_s,
                              work.filePath(u"run.json"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList published = QDir(work.filePath(u"out"_s)).entryList(QDir::Files);
    EXPECT_EQ(published.filter(QRegularExpression(u"^AppSetup-\\d.*\\.exe$"_s)).size(), 1)
        << published.join(u' ').toStdString();
    EXPECT_EQ(published.filter(QRegularExpression(u"\\.md5$"_s)).size(), 1) << published.join(u' ').toStdString();
    const QJsonObject report = QJsonDocument::fromJson(ReadFile(work.filePath(u"run.json"_s))).object();
    EXPECT_EQ(report.value(u"exitCode"_s).toInt(-1), 0) << ReadFile(work.filePath(u"run.json"_s)).toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadFile(work.filePath(u"app.log"_s))).contains(u"Dateien kopieren"_s))
        << ReadFile(work.filePath(u"app.log"_s)).toStdString();
}

// Its help names the program the user typed and promises no window.
TEST_F(UnpackedConsoleProgram, WithoutForceSaysItHasNoWindow)
{
    const ToolResult r = run({u"task.rlt"_s});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"relayon-cli has no window"_s)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"relayon-cli -force -continue task.rlt"_s)) << r.err.toStdString();

    const ToolResult help = run({u"-help"_s});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(u"Usage: relayon-cli [options]"_s)) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(u"opens in the window"_s)) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(u"-force only"_s)) << help.out.toStdString();
}

TEST_F(UnpackedConsoleProgram, AnswersSshAsItsAskpass)
{
    sftp::TPrivateFolder folder;
    ASSERT_TRUE(folder.isValid()) << folder.errorString().toStdString();
    sftp::TAskPassServer server(folder.filePath(u"s"_s));
    ASSERT_TRUE(server.isValid()) << server.errorString().toStdString();
    QProcess askPass;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(sftp::kAskPassSocketVariable), server.socketPath());
    env.insert(QString::fromLatin1(sftp::kAskPassTokenVariable), QString::fromLatin1(server.token()));
    askPass.setProcessEnvironment(env);
    askPass.start(program(), {u"deploy@files.example.com's password: "_s});
    ASSERT_TRUE(askPass.waitForStarted());
    QStringList prompts;
    const auto handler = [&](sftp::TAskPassKind, const QString &prompt) {
        prompts << prompt;
        return std::optional<QByteArray>("s3cret");
    };
    QDeadlineTimer deadline(20000);
    while (askPass.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        pollfd p{server.listenFd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            server.serveOne(handler);
        askPass.waitForFinished(10);
    }
    ASSERT_EQ(askPass.state(), QProcess::NotRunning);
    EXPECT_EQ(askPass.exitCode(), 0);
    EXPECT_EQ(askPass.readAllStandardOutput(), QByteArray("s3cret\n"));
    EXPECT_EQ(prompts, QStringList{u"deploy@files.example.com's password:"_s});
}

} // namespace
