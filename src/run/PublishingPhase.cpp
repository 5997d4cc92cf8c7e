/*
 * Sends a finished release to its FTP targets and then fills in and sends the HTML pages that go
 * with it. The two passes share one TFtpStep and the ConnectionError flag of each server entry: a
 * copy that fails in either pass sets the flag, and later targets and pages on that server are
 * skipped while other servers still get theirs. The release goes before the pages, so a page is
 * sent only after the uploads it may refer to have been tried.
 */
#include "run/PublishingPhase.h"

#include "ftp/FtpStep.h"
#include "ftp/FtpUtils.h"
#include "html/HtmlTemplate.h"
#include "platform/Translate.h"
#include "run/ReleaseRun.h"
#include "run/VersionNaming.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// A target whose server is not in the list (it was removed).
void reportDanglingReference(TRunReporter &reporter)
{
    reporter.reportErrorStatus(u"  ==> "_s + tx("Error"));
    reporter.errorBox(tx("Illegal reference to FTP server list!"));
}

void publishToTargets(TReleaseRun &run, TFtpStep &step)
{
    CopyTask &task = run.task();
    TReleaseState &state = run.state();
    for (const FtpTargetEntry &target : task.FtpTargets) {
        TFtpSettings *server = task.resolveServer(target.Target.FID);
        if (!server) {
            reportDanglingReference(run.reporter());
            continue;
        }
        if (server->ConnectionError)
            continue;
        TFtpStepInput input;
        input.par = server->FtpPar;
        input.subFolder = target.Target.FString;
        input.additionalFiles = true;
        // Both must hold: the run has version info, and this target's entry has Levelinfo set.
        input.versionInfo = state.versionInfoAvailable && target.Levelinfo;
        input.locFile = state.locFile;
        input.verFile = state.verFile;
        input.mainFile = state.releaseFile;
        input.cleanupPattern = state.cleanupPattern;
        input.keepVersion = task.KeepVersion;
        if (!step.CopyToFtpServer(input, state.filesCopied)) {
            server->ConnectionError = true;
            run.reporter().reportStatus(tx("  Skip copy to ") + u": "_s + server->FtpPar.Host);
        }
    }
}

void publishPages(TReleaseRun &run, TFtpStep &step)
{
    CopyTask &task = run.task();
    TReleaseState &state = run.state();
    const THtmlRelease release{task.Prefix, MakeVersionText(task.Version, task.VersionLevel), state.releaseFile,
                               state.digests.md5, state.digests.sha256};
    for (const HtmlPageEntry &page : task.HtmlPages) {
        run.reporter().writeLogLine(0, QString());
        // The template is processed before the server is looked up, so the page file is made even
        // if its server is gone or has failed. An empty name means there is nothing to send.
        const QString pageFile = ProcessHtmlTemplate(run.reporter(), page.Template, release, run.options().copyFiles);
        if (pageFile.isEmpty())
            continue;
        TFtpSettings *server = task.resolveServer(page.Target.FID);
        if (!server) {
            reportDanglingReference(run.reporter());
            continue;
        }
        if (server->ConnectionError)
            continue;
        TFtpStepInput input;
        input.par = server->FtpPar;
        input.subFolder = page.Target.FString;
        // A page travels alone: the version, cleanup and additional-file fields keep their
        // defaults.
        input.mainFile = pageFile;
        if (!step.CopyToFtpServer(input, state.filesCopied))
            server->ConnectionError = true;
    }
}

} // namespace

void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp)
{
    TFtpStep step(ftp, run.reporter(), run.task(), run.options().copyFiles);
    publishToTargets(run, step);
    // Clears what the last release upload left in the host's target and directory before the pages
    // begin.
    run.reporter().host().setTarget(QString());
    run.reporter().host().setDirectory(QString());
    publishPages(run, step);
}

} // namespace relayon
