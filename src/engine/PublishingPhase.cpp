#include "engine/PublishingPhase.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "engine/HtmlTemplate.h"
#include "engine/ReleaseFiles.h"
#include "engine/ReleaseRun.h"
#include "engine/RemoteTargetStep.h"
#include "engine/ServerCredentials.h"
#include "platform/Translate.h"
#include "remote/ServerAbilities.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The server's directory with the target's folder below it.
QString remoteFolder(const QString &directory, const QString &subFolder)
{
    if (subFolder.isEmpty())
        return directory;
    if (directory.isEmpty())
        return subFolder;
    // "/pub/" and "win" give "/pub/win", and so does "/pub", which gets its slash below.
    if (directory.endsWith(u'/'))
        return directory + subFolder;
    return directory + u'/' + subFolder;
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
    // The scheme tells FTP, FTPS and SFTP targets on one host apart.
    return FtpServerUrl(server->FtpPar, false) + folder;
}

// How a page's upload is named in the summary, before its server.
QString pageLabel(const QString &pageFile)
{
    return QFileInfo(pageFile).fileName() + u" > "_s;
}

// The step that every target of the phase is served by, and what the
// targets made for it share.
struct TPublisher {
    TReleaseRun &run;
    TRemoteTargetStep step;
    TRemoteTargetHooks hooks;
    TTypedSecrets typed;
    TServerCredentials credentials;
    QSet<QString> described; // the servers whose abilities a simulation logged

    // A host key the user chose to trust is the task's from now on.
    void rememberTrustedKey(TFtpSettings &server, const TRemoteTarget &target)
    {
        if (target.newlyTrustedKey().isEmpty())
            return;
        server.FtpPar.HostKey = target.newlyTrustedKey();
        run.task().Modified = true;
    }

    TAbilityProbe abilityProbe(TRemoteTarget &target)
    {
        TAbilityProbe probe;
        probe.readConnection = [&target](TServerAbilities &abilities) { target.readAbilities(abilities); };
        // The target may keep the folder of the last target across
        // connections; the probe writes into the login's.
        probe.enterLoginFolder = [&target] { target.enterLoginFolder(); };
        if (run.options().probeWrite)
            probe.probeName = TemporaryName(u"relayon-write-probe"_s, run.state().runToken);
        return probe;
    }

    // A simulation tells once per server what it offers, on a connection
    // of its own after the server's first target; a server that could not
    // be reached is not tried again.
    void describeServer(const TFtpSettings &server, TRemoteTarget &target, bool reached, const QString &failure)
    {
        TServerAbilities abilities;
        abilities.server = FtpServerUrl(server.FtpPar, false);
        if (run.options().copyFiles || run.reporter().host().stopped() || described.contains(abilities.server))
            return;
        described.insert(abilities.server);
        abilities.protocol = target.info().protocol;
        if (reached)
            ProbeAbilities(target, abilityProbe(target), abilities);
        else
            abilities.failure = failure;
        const QStringList lines = AbilityLines(abilities);
        run.reporter().writeLogLine(2, lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i)
            run.reporter().writeLogLine(4, lines[i]);
        if (!abilities.probeLeftover.isEmpty()) {
            const QString text = SafeFormat(tx("The probe file %s is left on %s: it could not be deleted (%s)"),
                                            {abilities.probeLeftover, abilities.server, abilities.failure});
            run.reporter().writeErrorLine(u"==> "_s + text, text.trimmed());
            run.reporter().errorBox(text);
        }
        run.addServerAbilities(std::move(abilities));
    }
};

// The summary's entry of a target on `server` (null: a dangling reference).
TTargetResult targetResult(const TFtpSettings *server, const QString &name, const QString &folder, bool page)
{
    TTargetResult result;
    result.target = name;
    result.kind = page ? u"page"_s : server ? RemoteTargetKind(server->FtpPar) : u"ftp"_s;
    if (server)
        result.server = FtpServerUrl(server->FtpPar, false);
    result.folder = folder;
    return result;
}

// A target or page the run no longer serves (cancelled, or a release that
// could not be signed) is listed as skipped, and nothing reaches it.
bool heldBack(TPublisher &p, const TVarField &ref, const QString &label)
{
    const QString why = p.run.holdReason();
    if (why.isEmpty())
        return false;
    const TFtpSettings *server = p.run.task().resolveServer(ref.serverId);
    const QString folder = server ? remoteFolder(server->FtpPar.Directory, ref.subFolder) : ref.subFolder;
    TTargetResult result = targetResult(server, label + targetName(server, ref.subFolder), folder, !label.isEmpty());
    MarkSkipped(result, why);
    p.run.addResult(result);
    return true;
}

// A target that nothing can be sent to: the error is shown at once and is
// the target's reason in the summary.
void failTarget(TPublisher &p, TTargetResult &result, const QString &reason)
{
    p.run.reporter().reportErrorStatus(u"  ==> "_s + tx("Error"), tx("Error"));
    p.run.reporter().errorBox(reason);
    result.outcome = TTargetResult::TOutcome::Failed;
    result.reason = reason;
    // The task names what cannot be served: someone has to mend it.
    result.failure = TTargetResult::TFailure::NeedsPerson;
    result.errors = {reason};
    p.run.addResult(result);
}

// One target on a server of the task's list; its outcome goes to the
// summary. A server that is not in the list (it was removed) is an error;
// a server that failed once is not tried again in the same run.
void publishToServer(TPublisher &p, const TVarField &ref, const QString &label, TRemoteStepInput input)
{
    if (heldBack(p, ref, label))
        return;
    TFtpSettings *server = p.run.task().resolveServer(ref.serverId);
    const QString name = label + targetName(server, ref.subFolder);
    const bool page = !label.isEmpty();
    TRunReporter &reporter = p.run.reporter();
    if (!server) {
        TTargetResult result = targetResult(server, name, ref.subFolder, page);
        failTarget(p, result, tx("Illegal reference to FTP server list!"));
        return;
    }
    TFtpParams par = server->FtpPar;
    par.Directory = remoteFolder(par.Directory, ref.subFolder);
    TTargetResult result = targetResult(server, name, par.Directory, page);
    if (server->ConnectionError) {
        result.outcome = TTargetResult::TOutcome::Skipped;
        result.reason = tx("the connection to this server failed before");
        // Said when it happens and of the target it happens to: said at the
        // failure, it stood while the run went on to another server.
        reporter.reportStatus(SafeFormat(tx("  Skip copy to %s: %s"), {name, result.reason}));
        p.run.addResult(result);
        return;
    }
    p.credentials.apply(*server, par);
    const std::unique_ptr<TRemoteTarget> made = MakeRemoteTarget(par, p.hooks);
    if (!made) {
        // Refused before a run starts; should such a server get here,
        // nothing reaches it.
        server->ConnectionError = true;
        failTarget(p, result, tx("The server's protocol is not one this program can publish over."));
        return;
    }
    TRemoteTarget &target = *made;
    input.folder = par.Directory;
    input.temporaryNames = par.UploadTempName;
    input.runToken = p.run.state().runToken;
    input.verify = par.VerifyUploads;
    TReleaseState &state = p.run.state();
    input.releaseFile = state.releaseFile;
    input.releaseDigests = state.digests;
    TTargetSink sink(reporter, name);
    TTargetResult served = p.step.publish(target, input, sink);
    p.rememberTrustedKey(*server, target);
    if (!served.reached)
        server->ConnectionError = true;
    state.filesCopied += served.filesSent;
    for (const QString &unchanged : std::as_const(served.unchanged))
        p.run.noteUnchanged(result.target, unchanged);
    served.target = result.target;
    served.kind = result.kind;
    served.server = result.server;
    served.folder = result.folder;
    p.run.addResult(served);
    p.describeServer(*server, target, served.reached, served.reason);
}

void publishToTargets(TPublisher &p)
{
    CopyTask &task = p.run.task();
    const TReleaseState &state = p.run.state();
    for (const FtpTargetEntry &target : task.FtpTargets) {
        TRemoteStepInput input;
        input.files = ReleaseFilesFor(task, state, target.Levelinfo);
        input.cleanupPattern = state.cleanupPattern;
        input.keepVersion = task.KeepVersion;
        publishToServer(p, target.Target, QString(), input);
    }
}

void publishPages(TPublisher &p)
{
    CopyTask &task = p.run.task();
    const TReleaseState &state = p.run.state();
    const THtmlRelease release{task.Prefix, MakeVersionText(task.Version, task.VersionLevel), state.releaseFile,
                               state.digests.md5, state.digests.sha256, state.contentFile,
                               state.sha256List, state.md5List};
    for (const HtmlPageEntry &page : task.HtmlPages) {
        // Not even made: the template is rewritten with the page.
        if (heldBack(p, page.Target, pageLabel(NewExt(page.Template, u"html"_s))))
            continue;
        p.run.reporter().writeLogLine(0, QString());
        const QString pageFile = ProcessHtmlTemplate(p.run.reporter(), page.Template, release,
                                                     p.run.options().copyFiles, state.previewFolder);
        if (pageFile.isEmpty())
            continue;
        TRemoteStepInput input;
        input.files = {PageFile(pageFile)};
        publishToServer(p, page.Target, pageLabel(pageFile), input);
    }
}

} // namespace

TRemoteTargetHooks RunTargetHooks(TRunHost &host, const TPublishingSetup &setup)
{
    TRemoteTargetHooks hooks;
    hooks.interfaceWait = [&host] {
        host.processEvents();
        return host.stopped();
    };
    hooks.cancelled = [&host] { return host.stopped(); };
    hooks.askPassword = [&host](const QString &title, const QString &prompt) { return host.askPassword(title, prompt); };
    hooks.canAskPassword = [&host] { return host.canAskPassword(); };
    hooks.trustHostKey = [&host](const QString &server, const QString &keyType, const QString &fingerprint) {
        return host.trustHostKey(server, keyType, fingerprint);
    };
    hooks.commLog = setup.commLog;
    hooks.certificates = setup.certificates;
    return hooks;
}

void RunPublishingPhase(TReleaseRun &run, const TPublishingSetup &setup)
{
    TPublisher publisher{run,
                         TRemoteTargetStep(run.task(), run.options().copyFiles),
                         RunTargetHooks(run.reporter().host(), setup),
                         {},
                         TServerCredentials(run.reporter()),
                         {}};
    publisher.hooks.typed = &publisher.typed;
    publisher.step.setSkipUnchanged(run.options().skipUnchanged);
    publishToTargets(publisher);
    run.reporter().host().setTarget(QString());
    run.reporter().host().setDirectory(QString());
    publishPages(publisher);
}

} // namespace relayon
