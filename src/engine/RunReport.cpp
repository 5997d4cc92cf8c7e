#include "engine/RunReport.h"

#include "base/ErrorCodes.h"
#include "base/FileWriting.h"
#include "engine/ReleaseRun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// A report field is an empty string rather than missing, so readers need
// no special case.
QString nameOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

// There is no default branch: an outcome added to the enum is reported as an empty string until it
// gets a case here.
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

// The division is done in double to keep the fraction: 1500 gives 1.5, where integers would give
// 1.
double seconds(qint64 milliseconds)
{
    return double(milliseconds) / 1000.0;
}

// "unchanged": the target held the file already as it is, and it was not
// sent again.
QString fileStatus(const TFileResult &file, bool unchanged)
{
    if (!file.error.isEmpty())
        return u"failed"_s;
    return unchanged ? u"unchanged"_s : u"ok"_s;
}

QJsonObject fileJson(const TFileResult &file, bool unchanged)
{
    return {{u"name"_s, file.name},
            {u"bytes"_s, file.bytes},
            {u"seconds"_s, seconds(file.milliseconds)},
            {u"verification"_s, file.verification},
            {u"status"_s, fileStatus(file, unchanged)},
            {u"error"_s, file.error}};
}

QJsonObject targetJson(const TTargetResult &target, const QSet<QString> &unchanged)
{
    QJsonArray files;
    for (const TFileResult &file : target.files)
        files.append(fileJson(file, unchanged.contains(file.name)));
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

// Keeps "not known" (null) apart from a definite false.
QJsonValue optionalJson(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Null where the server was not reached or the ability is FTP's alone.
QJsonObject serverJson(const TServerAbilities &server)
{
    // An unreached server gives null for loginFolderWritable even if the optional holds a value.
    QJsonObject json{{u"server"_s, server.server},
                     {u"protocol"_s, server.protocol},
                     {u"reached"_s, server.reached},
                     {u"failure"_s, server.failure},
                     {u"loginFolderWritable"_s, server.reached ? optionalJson(server.loginFolderWritable)
                                                               : QJsonValue(QJsonValue::Null)},
                     {u"probeLeftover"_s, server.probeLeftover}};
    // Every reached server whose protocol is not exactly "SFTP" counts as FTP here, so a further
    // protocol would need its own test.
    const bool ftp = server.reached && server.protocol != u"SFTP"_s;
    const auto ability = [ftp](bool value) { return ftp ? QJsonValue(value) : QJsonValue(QJsonValue::Null); };
    json.insert(u"tls"_s, ability(server.tls));
    json.insert(u"tlsSessionResumed"_s, ftp ? optionalJson(server.tlsSessionResumed) : QJsonValue(QJsonValue::Null));
    json.insert(u"mlsd"_s, ability(server.mlsd));
    json.insert(u"mfmt"_s, ability(server.mfmt));
    json.insert(u"mdtm"_s, ability(server.mdtm));
    json.insert(u"size"_s, ability(server.size));
    json.insert(u"restStream"_s, ability(server.restStream));
    // An empty array means an FTP server that offers no hash command; null means the question does
    // not apply or was not answered.
    json.insert(u"hashCommands"_s,
                ftp ? QJsonValue(QJsonArray::fromStringList(server.hashCommands)) : QJsonValue(QJsonValue::Null));
    return json;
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
    report.unchangedFiles = run.unchangedFiles();
    report.errors = run.failures();
    report.exitCode = exitCode;
    return report;
}

QByteArray RunReportJson(const TRunReport &report)
{
    QJsonArray targets;
    for (const TTargetResult &target : report.summary.targets)
        targets.append(targetJson(target, report.unchangedFiles.value(target.target)));
    QJsonArray servers;
    for (const TServerAbilities &server : report.summary.servers)
        servers.append(serverJson(server));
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
        {u"servers"_s, servers},
        {u"errors"_s, QJsonArray::fromStringList(report.errors)},
        {u"exitCode"_s, report.exitCode},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The report names servers, users, folders and errors as the log does, and
// is as private as the log: its owner's alone, whatever an earlier one had.
bool WriteRunReport(const QString &fileName, const TRunReport &report, QString &error)
{
    // A folder that cannot be made shows in the write's own error.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (const int code = ReplaceFile(fileName, RunReportJson(report), S_IRUSR | S_IWUSR)) {
        error = SysErrorMessage(code);
        return false;
    }
    return true;
}

} // namespace relayon
