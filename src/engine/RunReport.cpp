#include "engine/RunReport.h"

#include "engine/ReleaseRun.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// A report field is an empty string rather than missing, so readers need
// no special case.
QString nameOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

QString outcomeName(TTargetResult::TOutcome outcome)
{
    switch (outcome) {
    case TTargetResult::TOutcome::Ok:
        return u"ok"_s;
    case TTargetResult::TOutcome::Failed:
        return u"failed"_s;
    case TTargetResult::TOutcome::Skipped:
        return u"skipped"_s;
    }
    return {};
}

double seconds(qint64 milliseconds)
{
    return double(milliseconds) / 1000.0;
}

QJsonObject fileJson(const TFileResult &file)
{
    return {{u"name"_s, file.name},
            {u"bytes"_s, file.bytes},
            {u"seconds"_s, seconds(file.milliseconds)},
            {u"verification"_s, file.verification},
            {u"status"_s, file.error.isEmpty() ? u"ok"_s : u"failed"_s},
            {u"error"_s, file.error}};
}

QJsonObject targetJson(const TTargetResult &target)
{
    QJsonArray files;
    for (const TFileResult &file : target.files)
        files.append(fileJson(file));
    return {{u"target"_s, target.target},
            {u"kind"_s, target.kind},
            {u"server"_s, target.server},
            {u"folder"_s, target.folder},
            {u"status"_s, outcomeName(target.outcome)},
            {u"reason"_s, target.reason},
            {u"filesSent"_s, qint64(target.filesSent)},
            {u"files"_s, files},
            {u"errors"_s, QJsonArray::fromStringList(target.errors)}};
}

} // namespace

TRunReport ReportOf(const TReleaseRun &run, int exitCode)
{
    const CopyTask &task = run.task();
    const TReleaseState &state = run.state();
    TRunReport report;
    report.taskFile = task.TaskName;
    report.version = task.Version;
    if (!state.releaseFile.isEmpty())
        report.releaseFolder = QFileInfo(state.releaseFile).absolutePath();
    const QString signature = state.signatureAvailable ? state.signatureFile : QString();
    const QString listSignature = state.listSignatureAvailable ? state.listSignatureFile : QString();
    for (const QString &path :
         {state.releaseFile, state.md5File, state.sha256File, signature, state.sha256List, state.md5List, listSignature})
        if (!path.isEmpty())
            report.releaseNames << nameOf(path);
    report.digests = state.digests;
    report.summary = run.summary();
    report.errors = run.failures();
    report.exitCode = exitCode;
    return report;
}

QByteArray RunReportJson(const TRunReport &report)
{
    QJsonArray targets;
    for (const TTargetResult &target : report.summary.targets)
        targets.append(targetJson(target));
    const QJsonObject root{
        {u"reportFormat"_s, 1},
        {u"program"_s, report.program},
        {u"programVersion"_s, report.programVersion},
        {u"task"_s, report.taskFile},
        {u"simulation"_s, report.summary.simulation},
        {u"started"_s, report.summary.started.isValid()
                           ? report.summary.started.toUTC().toString(Qt::ISODateWithMs)
                           : QString()},
        {u"durationSeconds"_s, seconds(report.summary.milliseconds)},
        {u"version"_s, report.version},
        {u"releaseFolder"_s, report.releaseFolder},
        {u"releaseFiles"_s, QJsonArray::fromStringList(report.releaseNames)},
        {u"digests"_s, QJsonObject{{u"md5"_s, report.digests.md5}, {u"sha256"_s, report.digests.sha256}}},
        {u"filesCopied"_s, qint64(report.summary.filesCopied)},
        {u"targets"_s, targets},
        {u"errors"_s, QJsonArray::fromStringList(report.errors)},
        {u"exitCode"_s, report.exitCode},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteRunReport(const QString &fileName, const TRunReport &report, QString &error)
{
    QSaveFile file(fileName);
    const QByteArray json = RunReportJson(report);
    if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit())
        return true;
    error = file.errorString();
    return false;
}

} // namespace relayon
