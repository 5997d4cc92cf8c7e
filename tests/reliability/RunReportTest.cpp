#include "reliability/ReleaseTree.h"
#include "tasks/IniFile.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/TestFiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class RunReport : public ReleaseTree {
protected:
    QJsonObject readReport(const QString &file)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(ReadFile(file), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object();
    }
};

// Keeps the order of the array, so callers check the order of the files too. An entry without a
// name becomes an empty string and still shows up in the comparison.
QStringList namesOf(const QJsonArray &files)
{
    QStringList names;
    for (const QJsonValue &file : files)
        names << file[u"name"_s].toString();
    return names;
}

} // namespace

// A CI job reads the report instead of the log: every target with its
// outcome, every file with its size and check, the errors and the exit code.
TEST_F(RunReport, DescribesAMixedRunFieldByField)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TFtpSettings good = TaskServerFor(server, 0);
    TFtpSettings bad = TaskServerFor(server, 1, u"127.0.0.1"_s, FreeLoopbackPort());
    bad.FtpPar.Caption = u"gone"_s;
    task.FtpServers = {good, bad};
    task.FtpTargets = {{{0, QString()}, true}, {{1, u"sub"_s}, false}};
    task.TargetDirs = {{root + u"/out"_s, false}};
    const QString reportFile = root + u"/reports/run.json"_s;
    QDir().mkpath(root + u"/reports"_s);

    const ProcessResult r = run({u"--report="_s + reportFile});
    ASSERT_EQ(r.exitCode, 2) << describe(r, logText());
    const QJsonObject report = readReport(reportFile);

    EXPECT_EQ(report[u"reportFormat"_s].toInt(), 1);
    EXPECT_EQ(report[u"program"_s].toString(), u"Relayon"_s);
    EXPECT_FALSE(report[u"programVersion"_s].toString().isEmpty());
    EXPECT_EQ(report[u"task"_s].toString(), taskFile());
    EXPECT_FALSE(report[u"simulation"_s].toBool());
    EXPECT_TRUE(QDateTime::fromString(report[u"started"_s].toString(), Qt::ISODateWithMs).isValid());
    EXPECT_GT(report[u"durationSeconds"_s].toDouble(), 0.0);
    EXPECT_EQ(report[u"version"_s].toString(), u"4.7.3.12"_s);
    EXPECT_EQ(report[u"releaseFolder"_s].toString(), root + u"/build"_s);
    EXPECT_EQ(report[u"releaseFiles"_s].toArray().first().toString(), releaseName);
    EXPECT_EQ(report[u"digests"_s][u"sha256"_s].toString(),
              QString::fromLatin1(QCryptographicHash::hash(setupBytes(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(report[u"digests"_s][u"md5"_s].toString(),
              QString::fromLatin1(QCryptographicHash::hash(setupBytes(), QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(report[u"exitCode"_s].toInt(), 2);

    const QJsonArray targets = report[u"targets"_s].toArray();
    ASSERT_EQ(targets.size(), 3) << QJsonDocument(targets).toJson().toStdString();
    const QString versioned = QFileInfo(releaseName).completeBaseName();
    const QStringList expectedFiles{releaseName, versioned + u".md5"_s, versioned + u".sha256"_s,
                                    u"myapp-readme.txt"_s};

    const QJsonObject folder = targets[0].toObject();
    EXPECT_EQ(folder[u"kind"_s].toString(), u"folder"_s);
    EXPECT_EQ(folder[u"folder"_s].toString(), root + u"/out/"_s);
    EXPECT_EQ(folder[u"status"_s].toString(), u"ok"_s);
    EXPECT_EQ(namesOf(folder[u"files"_s].toArray()).join(u' '), expectedFiles.join(u' '));
    EXPECT_TRUE(folder[u"errors"_s].toArray().isEmpty());

    const QJsonObject ok = targets[1].toObject();
    EXPECT_EQ(ok[u"kind"_s].toString(), u"ftp"_s);
    EXPECT_EQ(ok[u"server"_s].toString(), FtpServerUrl(good.FtpPar, false));
    EXPECT_EQ(ok[u"status"_s].toString(), u"ok"_s);
    EXPECT_EQ(ok[u"filesSent"_s].toInt(), 6);
    const QJsonArray okFiles = ok[u"files"_s].toArray();
    const QStringList withVersionFiles = expectedFiles + QStringList{u"myapp.ver"_s, u"myapp.loc"_s};
    EXPECT_EQ(namesOf(okFiles).join(u' '), withVersionFiles.join(u' '));
    for (const QJsonValue &file : okFiles) {
        SCOPED_TRACE(file[u"name"_s].toString().toStdString());
        const QString name = file[u"name"_s].toString();
        EXPECT_EQ(file[u"status"_s].toString(), u"ok"_s);
        EXPECT_EQ(file[u"bytes"_s].toInteger(), QFileInfo(server.rootDir() + u'/' + name).size());
        EXPECT_GE(file[u"seconds"_s].toDouble(), 0.0);
        const QStringList methods{u"sha256"_s, u"sha1"_s, u"md5"_s, u"crc32"_s, u"size"_s};
        EXPECT_TRUE(methods.contains(file[u"verification"_s].toString()));
        EXPECT_TRUE(file[u"error"_s].toString().isEmpty());
    }
    EXPECT_EQ(okFiles[0][u"bytes"_s].toInteger(), setupBytes().size());

    const QJsonObject failed = targets[2].toObject();
    EXPECT_EQ(failed[u"kind"_s].toString(), u"ftp"_s);
    EXPECT_EQ(failed[u"server"_s].toString(), FtpServerUrl(bad.FtpPar, false));
    EXPECT_EQ(failed[u"folder"_s].toString(), bad.FtpPar.Directory + u"/sub"_s);
    EXPECT_EQ(failed[u"status"_s].toString(), u"failed"_s);
    EXPECT_FALSE(failed[u"reason"_s].toString().isEmpty());
    EXPECT_EQ(failed[u"filesSent"_s].toInt(), 0);
    EXPECT_TRUE(failed[u"files"_s].toArray().isEmpty());
    ASSERT_FALSE(failed[u"errors"_s].toArray().isEmpty());
    EXPECT_EQ(failed[u"errors"_s].toArray().last().toString(), failed[u"reason"_s].toString());
    EXPECT_EQ(report[u"errors"_s].toArray(), failed[u"errors"_s].toArray()) << "the run's only errors";

    // Nothing but the report is left in its folder.
    const QStringList left = QDir(root + u"/reports"_s).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.join(u' '), u"run.json"_s);
}

// A report whose folder cannot be made (a file has its name) cannot be
// written: the run says so and does not end with success, and a task that
// is not there still gets its report, so the job that reads it learns why.
TEST_F(RunReport, IsWrittenWhateverTheOutcome)
{
    task.TargetDirs = {{root + u"/out"_s, false}};
    WriteFileOrFail(root + u"/no"_s, "a file, not a folder");
    ProcessResult r = run({u"--report="_s + root + u"/no/such/folder/run.json"_s});
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(r.err.contains(u"run report"_s)) << r.err.toStdString();

    const QString reportFile = root + u"/run.json"_s;
    r = relayon.run({u"-force"_s, u"-continue"_s, u"-report:"_s + reportFile, root + u"/tasks/none.rlt"_s});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject report = readReport(reportFile);
    EXPECT_EQ(report[u"exitCode"_s].toInt(), 1);
    EXPECT_TRUE(report[u"errors"_s].toArray().last().toString().contains(u"none.rlt"_s));
    EXPECT_TRUE(report[u"targets"_s].toArray().isEmpty());

    // A task that names its own report, relative to the task's folder.
    task.ReportFile = root + u"/tasks/reports/last.json"_s;
    QDir().mkpath(root + u"/tasks/reports"_s);
    r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    EXPECT_EQ(readReport(task.ReportFile)[u"exitCode"_s].toInt(), 0);
    const std::optional<TIniFile> stored = TIniFile::load(taskFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->readString(u"Global"_s, u"ReportFile"_s), u"reports/last.json"_s) << "kept relative";
}
