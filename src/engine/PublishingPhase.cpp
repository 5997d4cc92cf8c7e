#include "engine/PublishingPhase.h"

#include "engine/FtpStep.h"
#include "engine/HtmlTemplate.h"
#include "engine/ReleaseRun.h"
#include "ftp/FtpUtils.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// A target whose server is not in the list (it was removed).
void reportDanglingReference(TReleaseRun &run, const QString &target)
{
    run.reporter().reportErrorStatus(u"  ==> "_s + tx("Error"));
    run.reporter().errorBox(tx("Illegal reference to FTP server list!"));
    run.addResult({target, TTargetResult::TOutcome::Failed, tx("Illegal reference to FTP server list!"), 0});
}

// How a target is named in the summary: the server's address and folder.
QString targetName(const TFtpSettings *server, const QString &subFolder)
{
    if (!server)
        return tx("FTP server") + u" /"_s + subFolder;
    QString folder = server->FtpPar.Directory;
    if (!subFolder.isEmpty() && !folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    folder += subFolder;
    if (!folder.startsWith(u'/'))
        folder.prepend(u'/');
    return server->FtpPar.Host + u':' + QString::number(server->FtpPar.Port) + folder;
}

// An FTP step whose outcome goes to the summary. A server that failed
// once is not tried again in the same run.
void publishOne(TReleaseRun &run, TFtpStep &step, TFtpSettings &server, const TFtpStepInput &input,
                const QString &name)
{
    if (server.ConnectionError) {
        run.addResult({name, TTargetResult::TOutcome::Skipped, tx("the connection to this server failed before"), 0});
        return;
    }
    TReleaseState &state = run.state();
    const quint32 before = state.filesCopied;
    run.reporter().clearFailure();
    if (!step.CopyToFtpServer(input, state.filesCopied))
        server.ConnectionError = true;
    const QString failure = run.reporter().lastFailure();
    run.addResult({name, failure.isEmpty() ? TTargetResult::TOutcome::Ok : TTargetResult::TOutcome::Failed, failure,
                   state.filesCopied - before});
}

void publishToTargets(TReleaseRun &run, TFtpStep &step)
{
    CopyTask &task = run.task();
    TReleaseState &state = run.state();
    for (const FtpTargetEntry &target : task.FtpTargets) {
        TFtpSettings *server = task.resolveServer(target.Target.serverId);
        const QString name = targetName(server, target.Target.subFolder);
        if (!server) {
            reportDanglingReference(run, name);
            continue;
        }
        TFtpStepInput input;
        input.par = server->FtpPar;
        input.subFolder = target.Target.subFolder;
        input.additionalFiles = true;
        input.versionInfo = state.versionInfoAvailable && target.Levelinfo;
        input.locFile = state.locFile;
        input.verFile = state.verFile;
        input.mainFile = state.releaseFile;
        input.cleanupPattern = state.cleanupPattern;
        input.keepVersion = task.KeepVersion;
        const bool failedBefore = server->ConnectionError;
        publishOne(run, step, *server, input, name);
        if (server->ConnectionError && !failedBefore)
            run.reporter().reportStatus(tx("  Skip copy to ") + u": "_s + server->FtpPar.Host);
    }
}

void publishPages(TReleaseRun &run, TFtpStep &step)
{
    CopyTask &task = run.task();
    TReleaseState &state = run.state();
    const THtmlRelease release{task.Prefix, MakeVersionText(task.Version, task.VersionLevel), state.releaseFile,
                               state.digests.md5, state.digests.sha256, state.contentFile};
    for (const HtmlPageEntry &page : task.HtmlPages) {
        run.reporter().writeLogLine(0, QString());
        const QString pageFile = ProcessHtmlTemplate(run.reporter(), page.Template, release, run.options().copyFiles,
                                                     state.previewFolder);
        if (pageFile.isEmpty())
            continue;
        TFtpSettings *server = task.resolveServer(page.Target.serverId);
        const QString name = QFileInfo(pageFile).fileName() + u" > "_s + targetName(server, page.Target.subFolder);
        if (!server) {
            reportDanglingReference(run, name);
            continue;
        }
        TFtpStepInput input;
        input.par = server->FtpPar;
        input.subFolder = page.Target.subFolder;
        input.mainFile = pageFile;
        publishOne(run, step, *server, input, name);
    }
}

} // namespace

void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp)
{
    TFtpStep step(ftp, run.reporter(), run.task(), run.options().copyFiles);
    publishToTargets(run, step);
    run.reporter().host().setTarget(QString());
    run.reporter().host().setDirectory(QString());
    publishPages(run, step);
}

} // namespace relayon
