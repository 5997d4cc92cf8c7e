#include "cli/ConsoleRun.h"

#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

std::string describe(const ProcessResult &r)
{
    const QString text =
        u"exit code "_s + QString::number(r.exitCode) + u"\n--- stdout\n"_s + r.out + u"--- stderr\n"_s + r.err;
    return text.toStdString();
}

void ConsoleRun::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    root = m_dir.path();
    QDir().mkpath(root + u"/build"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    WriteFileOrFail(root + u"/build/MyAppSetup.exe"_s, QByteArray(200000, 'S'));
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
    task.TargetDirs = {{root + u"/out"_s, false}};
}

void ConsoleRun::saveTask()
{
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, taskFile(), &error)) << error.toStdString();
}

QJsonObject ConsoleRun::report() const
{
    return QJsonDocument::fromJson(ReadFile(reportFile())).object();
}

ProcessResult ConsoleRun::run(const QStringList &options)
{
    saveTask();
    return relayon.run(QStringList{u"-force"_s, u"-continue"_s, u"--report="_s + reportFile()} + options
                       + QStringList{taskFile()});
}

} // namespace relayon::test
