#include "ProgramVersion.h"
#include "tasks/TaskFile.h"
#include "testsupport/RelayonProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ProcessResult;
using relayon::test::RelayonProcess;

namespace {

struct ToolResult {
    // Stays -1 when the tool does not finish; RunTool also sets -1 after a crash, so comparing
    // with 0 catches these failures too.
    int exitCode = -1;
    QString output;
};

ToolResult RunTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With an empty environment nothing is set, and the tool inherits the one of the test process.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    ToolResult r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        // The killed process has to be gone before the QProcess leaves scope, as its destructor
        // must not meet a running child.
        p.waitForFinished();
        r.output = program + u" did not finish in time"_s;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT macros need a void function and leave only this one: after a failure the calling test
// is marked as failed but goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The build installed once for every test, as a packager does it: prefix
// /usr below a DESTDIR. The installed program is far from the build tree,
// so it can only find what the install put beside it.
class InstalledCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_destDir = std::make_unique<QTemporaryDir>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR before the prefix: with /tmp/x and /usr the program lands in
        // /tmp/x/usr/bin, which is where usr() points.
        env.insert(u"DESTDIR"_s, s_destDir->path());
        const ToolResult r = RunTool(QStringLiteral(RELAYON_CMAKE),
                                     {u"--install"_s, QStringLiteral(RELAYON_BUILD_DIR), u"--prefix"_s, u"/usr"_s}, env);
        s_installOutput = r.output;
        // Only recorded here; SetUp turns a failed installation into a failure of each test, with
        // CMake's output as the reason.
        s_installed = r.exitCode == 0;
    }
    static void TearDownTestSuite() { s_destDir.reset(); }

    void SetUp() override { ASSERT_TRUE(s_installed) << s_installOutput.toStdString(); }

    static QString usr() { return s_destDir->path() + u"/usr"_s; }

    static std::unique_ptr<QTemporaryDir> s_destDir;
    static QString s_installOutput;
    static bool s_installed;
};

std::unique_ptr<QTemporaryDir> InstalledCopy::s_destDir;
QString InstalledCopy::s_installOutput;
bool InstalledCopy::s_installed = false;

TEST_F(InstalledCopy, PutsProgramAndCataloguesInTheirFolders)
{
    for (const QString &file : {u"bin/relayon"_s, u"bin/relayon-cli"_s, u"share/locale/de/LC_MESSAGES/relayon.mo"_s,
                                u"share/locale/de/LC_MESSAGES/dialogs.mo"_s, u"share/doc/relayon/copyright"_s})
        EXPECT_TRUE(QFileInfo::exists(usr() + u'/' + file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo(usr() + u"/bin/relayon"_s).isExecutable());
}

TEST_F(InstalledCopy, TellsTheProjectVersion)
{
    const RelayonProcess relayon(usr() + u"/bin/relayon"_s);
    const ProcessResult r = relayon.run({u"--version"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), QString::fromLatin1(kProgramName) + u' ' + QString::fromLatin1(kProgramVersion));
}

TEST_F(InstalledCopy, WritesAGermanLogWithTheInstalledCatalogues)
{
    QTemporaryDir work;
    const QString root = work.path();
    // QFile::copy does not create folders, so the target's folder must exist first.
    ASSERT_TRUE(QDir().mkpath(root + u"/build"_s));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    WriteAll(root + u"/build/AppSetup.exe"_s, "setup");
    CopyTask task;
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/AppSetup.exe"_s;
    task.Prefix = u"app"_s;
    task.TargetDirs = {{root + u"/out"_s, true}};
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, root + u"/app.rlt"_s, &error)) << error.toStdString();

    const RelayonProcess relayon(usr() + u"/bin/relayon"_s);
    const ProcessResult r = relayon.run({u"-lang:de"_s, u"-force"_s, u"-continue"_s, root + u"/app.rlt"_s});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The log is expected beside the task file under the same base name, app.rlt giving app.log.
    // If it is missing, ReadAll returns nothing and the check below fails.
    const QString log = QString::fromUtf8(ReadAll(root + u"/app.log"_s));
    EXPECT_TRUE(log.contains(u"\r\n  Dateien kopieren\r\n"_s)) << log.toStdString();
}

} // namespace
