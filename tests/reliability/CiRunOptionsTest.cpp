// The options a CI job gives an unattended run: where the run log goes,
// and the version the exe must have before anything is published.

#include "reliability/ReleaseTree.h"
#include "tasks/VersionNaming.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class CiRunOptions : public ReleaseTree {
protected:
    // Every file below the release tree with its bytes, the task's log
    // left out, and the server's files: what a run may have written.
    QHash<QString, QByteArray> written(const FtpTestServer &server) const
    {
        QHash<QString, QByteArray> files;
        for (const QString &name : FilesBelow(root))
            if (name != u"tasks/myapp.log"_s && name != u"run.json"_s)
                files.insert(name, ReadFile(root + u'/' + name));
        for (const QString &name : FilesBelow(server.rootDir()))
            files.insert(u"ftp:"_s + name, ReadFile(server.rootDir() + u'/' + name));
        return files;
    }
};

int fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// The log (and the report) go where the options say, relative to the folder
// the run is started in, as private as the task's log; -append continues it; and the
// task's own log is not written. A log asked for that cannot be written
// stops the run before anything is done.
TEST_F(CiRunOptions, TheLogFileOptionTakesTheRunLogRelativeToTheCurrentFolder)
{
    const QString site = root + u"/site"_s;
    task.TargetDirs = {{site, true}};
    saveTask();
    const QString ci = root + u"/ci"_s;
    ASSERT_TRUE(QDir().mkpath(ci));
    const QString log = ci + u"/run.log"_s;

    const QStringList runs[] = {{u"--log-file=run.log"_s, u"--report"_s, u"run.json"_s},
                                {u"--log-file"_s, u"run.log"_s, u"-append"_s}};
    for (const QStringList &options : runs) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        const ProcessResult r =
            relayon.run(QStringList{u"-force"_s, u"-continue"_s} + options + QStringList{taskFile()}, ci);
        EXPECT_EQ(r.exitCode, 0) << describe(r, QString::fromUtf8(ReadFile(log)));
        expectReleaseComplete(site, true);
    }
    const QString text = QString::fromUtf8(ReadFile(log));
    EXPECT_EQ(text.count(u"Starting copy process"_s), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(releaseName)) << text.toStdString();
    EXPECT_EQ(fileMode(log), 0600);
    EXPECT_FALSE(QFileInfo::exists(root + u"/tasks/myapp.log"_s));
    // So does the report named on the command line, the task file given by its full path.
    EXPECT_TRUE(QFileInfo::exists(ci + u"/run.json"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/tasks/run.json"_s));

    ASSERT_TRUE(QDir(site).removeRecursively());
    const ProcessResult r =
        relayon.run({u"-force"_s, u"-continue"_s, u"--log-file=no/such/folder/run.log"_s, taskFile()}, ci);
    EXPECT_EQ(r.exitCode, 2) << describe(r, {});
    EXPECT_TRUE(r.err.contains(u"The run log is not written: \""_s + ci + u"/no/such/folder/run.log\""_s))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u"/tasks/myapp.log"_s));
    EXPECT_EQ(ReadFile(log).count("Starting copy process"), 2) << "the earlier log stays as it was";
    EXPECT_FALSE(QFileInfo::exists(site)) << "nothing was published";
}

// The log replaces whatever has its name: a slip that names the task, the
// exe, the setup or a version file is refused before anything is done.
TEST_F(CiRunOptions, ALogFileNamingAFileOfTheTaskIsRefused)
{
    const QString site = root + u"/site"_s;
    task.TargetDirs = {{site, true}};
    saveTask();
    const QByteArray taskBytes = ReadFile(taskFile());
    for (const QString &name : {taskFile(), u"build/App.exe"_s, u"build/MyAppSetup.exe"_s, u"web/myapp.ver"_s,
                                u"docs/readme.txt"_s}) {
        SCOPED_TRACE(name.toStdString());
        const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, u"--log-file="_s + name, taskFile()}, root);
        EXPECT_EQ(r.exitCode, 2) << describe(r, {});
        EXPECT_TRUE(r.err.contains(u"The run log must not replace a file of the task"_s)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(site));
    }
    EXPECT_TRUE(ReadFile(taskFile()) == taskBytes);
    expectSourcesUntouched();
    EXPECT_EQ(ReadFile(root + u"/web/myapp.ver"_s), QByteArray("0\r\n"));
}

// The exe is 4.7.3.12. Compared at the task's level, with or without the
// "v" of a tag, from the option or the environment (the option wins): a
// version that differs stops the run with exit code 2 before anything is
// written anywhere, and says why on standard error and in the report.
TEST_F(CiRunOptions, AnExpectedVersionThatDiffersStopsTheRunBeforeAnythingIsWritten)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    publishTo(TaskServerFor(server, 0));
    const QString site = root + u"/site"_s;
    task.TargetDirs = {{site, true}};
    const QString report = root + u"/run.json"_s;
    const struct {
        int level;
        QString option;      // --expect-version
        QString environment; // RELAYON_EXPECT_VERSION
        QString error;       // empty: the release goes out
    } rows[] = {
        {4, u"4.7.3.12"_s, {}, {}},
        {4, u"v4.7.3.12"_s, {}, {}},
        {3, u"v4.7.3"_s, {}, {}},
        {3, u"4.7.03"_s, {}, {}},
        {2, {}, u"v4.7"_s, {}},
        {4, u"4.7.3.12"_s, u"4.7.3.11"_s, {}},
        {4, u"4.7.3.13"_s, {}, u"The exe file has version 4.7.3.12 (4 fields, as the task names its release), not the "
                                "expected version 4.7.3.13; nothing was published."_s},
        {4, {}, u"v4.7.3.11"_s, u"not the expected version v4.7.3.11"_s},
        {4, u"v4.7.3.11"_s, u"4.7.3.12"_s, u"not the expected version v4.7.3.11"_s},
        {3, u"4.7.3.12"_s, {}, u"The exe file has version 4.7.3 (3 fields"_s},
        {3, u"4.7"_s, {}, u"The exe file has version 4.7.3 (3 fields"_s},
        {4, u"4.7.x"_s, {}, u"The expected version \"4.7.x\" is not a version"_s},
        {4, u"release-4.7.3.12"_s, {}, u"is not a version"_s},
    };
    // The mismatches come first, while the targets are still empty.
    std::vector<const std::remove_reference_t<decltype(rows[0])> *> order;
    for (const auto &row : rows)
        if (!row.error.isEmpty())
            order.push_back(&row);
    for (const auto &row : rows)
        if (row.error.isEmpty())
            order.push_back(&row);
    for (const auto *row : order) {
        SCOPED_TRACE(QString(row->option + u" / env "_s + row->environment + u" / level "_s + QString::number(row->level)).toStdString());
        task.VersionLevel = row->level;
        relayon.environment().remove(u"RELAYON_EXPECT_VERSION"_s);
        if (!row->environment.isEmpty())
            relayon.environment().insert(u"RELAYON_EXPECT_VERSION"_s, row->environment);
        QStringList options{u"--report="_s + report};
        if (!row->option.isEmpty())
            options << u"--expect-version="_s + row->option;
        saveTask();
        const QHash<QString, QByteArray> before = written(server);
        const ProcessResult r = run(options);
        const QJsonObject json = QJsonDocument::fromJson(ReadFile(report)).object();
        const QString released = QFileInfo(VersionedSetupPath(task.SetupFile, u"4.7.3.12"_s, row->level)).fileName();
        if (row->error.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
            EXPECT_TRUE(ReadFile(site + u'/' + released) == setupBytes()) << released.toStdString();
            EXPECT_TRUE(ReadFile(server.rootDir() + u'/' + released) == setupBytes()) << released.toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(r.err.contains(row->error)) << describe(r, logText());
        EXPECT_TRUE(logText().contains(row->error)) << logText().toStdString();
        EXPECT_EQ(json[u"exitCode"_s].toInt(), 2);
        EXPECT_TRUE(json[u"errors"_s].toArray().first().toString().contains(row->error))
            << QJsonDocument(json).toJson().toStdString();
        EXPECT_TRUE(written(server) == before) << "a file was written, renamed or removed";
        EXPECT_FALSE(QFileInfo::exists(site));
        EXPECT_FALSE(server.log().contains(u"STOR"_s)) << server.log().toStdString();
    }
}
