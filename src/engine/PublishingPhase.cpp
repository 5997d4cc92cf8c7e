#include "engine/PublishingPhase.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "engine/HtmlTemplate.h"
#include "engine/ReleaseFiles.h"
#include "engine/ReleaseRun.h"
#include "engine/RemoteTargetStep.h"
#include "engine/ServerCredentials.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpRemoteTarget.h"
#include "sftp/SftpRemoteTarget.h"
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

// The step and the targets that every server of the phase is served by.
struct TPublisher {
    TReleaseRun &run;
    TRemoteTargetStep step;
    TExtFtp &client;
    TFtpRemoteTarget ftp;
    TSftpRemoteTarget sftp;
    TServerCredentials credentials;
    QSet<QString> described; // the servers whose abilities a simulation logged

    TRemoteTarget &targetFor(const TFtpSettings &server, const TFtpParams &par)
    {
        if (!server.isSftp()) {
            ftp.setServer(par);
            return ftp;
        }
        // One communication log for both protocols.
        client.setWriteLogFile(par.WriteLog);
        sftp.setServer(par);
        return sftp;
    }

    // A host key the user chose to trust is the task's from now on.
    void rememberTrustedKey(TFtpSettings &server)
    {
        if (!server.isSftp() || sftp.newlyTrustedKey().isEmpty())
            return;
        server.FtpPar.HostKey = sftp.newlyTrustedKey();
        run.task().Modified = true;
    }

    TAbilityProbe abilityProbe(const TFtpSettings &server)
    {
        TAbilityProbe probe;
        if (server.isSftp())
            // The target keeps the folder of the last target across
            // connections; the empty folder is the login's and asks the
            // server nothing, so it cannot fail.
            probe.enterLoginFolder = [this] { (void)sftp.changeDir(QString()); };
        else
            probe.readConnection = [this](TServerAbilities &abilities) { client.ReadAbilities(abilities); };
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
        abilities.protocol = server.isSftp() ? u"SFTP"_s : server.FtpPar.SecureMode > 0 ? u"FTPS"_s : u"FTP"_s;
        if (reached)
            ProbeAbilities(target, abilityProbe(server), abilities);
        else
            abilities.failure = failure;
        const QStringList lines = AbilityLines(abilities);
        run.reporter().writeLogLine(2, lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i)
            run.reporter().writeLogLine(4, lines[i]);
        if (!abilities.probeLeftover.isEmpty()) {
            const QString text = SafeFormat(tx("The probe file %s is left on %s: it could not be deleted (%s)"),
                                            {abilities.probeLeftover, abilities.server, abilities.failure});
            run.reporter().writeErrorLine(u"==> "_s + text);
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
    result.kind = page ? u"page"_s : server && server->isSftp() ? u"sftp"_s : u"ftp"_s;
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
    const qsizetype failuresBefore = reporter.failures().size();
    if (!server) {
        TTargetResult result = targetResult(server, name, ref.subFolder, page);
        reporter.reportErrorStatus(u"  ==> "_s + tx("Error"));
        reporter.errorBox(tx("Illegal reference to FTP server list!"));
        result.outcome = TTargetResult::TOutcome::Failed;
        result.reason = tx("Illegal reference to FTP server list!");
        result.errors = {result.reason};
        p.run.addResult(result);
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
    TRemoteTarget &target = p.targetFor(*server, par);
    input.folder = par.Directory;
    input.temporaryNames = par.UploadTempName;
    input.runToken = p.run.state().runToken;
    input.verify = par.VerifyUploads;
    TReleaseState &state = p.run.state();
    input.releaseFile = state.releaseFile;
    input.releaseDigests = state.digests;
    const quint32 before = state.filesCopied;
    reporter.clearFailure();
    const bool reached = p.step.publish(target, input, state.filesCopied);
    p.rememberTrustedKey(*server);
    if (!reached)
        server->ConnectionError = true;
    result.reason = reporter.lastFailure();
    result.outcome = result.reason.isEmpty() ? TTargetResult::TOutcome::Ok : TTargetResult::TOutcome::Failed;
    result.filesSent = state.filesCopied - before;
    result.files = p.step.files();
    for (const QString &unchanged : p.step.unchanged())
        p.run.noteUnchanged(result.target, unchanged);
    result.errors = reporter.failures().mid(failuresBefore);
    p.run.addResult(result);
    p.describeServer(*server, target, reached, result.reason);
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

TFtpTargetHooks FtpTargetHooks(TRunHost &host)
{
    return {[&host] {
                host.processEvents();
                return host.stopped();
            },
            [&host] { return host.stopped(); },
            [&host](const QString &title, const QString &prompt) { return host.askPassword(title, prompt); },
            [&host] { return host.canAskPassword(); }};
}

namespace {

TSftpTargetHooks SftpTargetHooks(TRunHost &host, TExtFtp &ftp)
{
    const TFtpTargetHooks common = FtpTargetHooks(host);
    return {common.interfaceWait, common.cancelled, common.askPassword,
            [&host](const QString &server, const QString &keyType, const QString &fingerprint) {
                return host.trustHostKey(server, keyType, fingerprint);
            },
            [&ftp](const QString &line) {
                if (ftp.commLog().isActive())
                    ftp.commLog().status(line);
            },
            common.canAskPassword};
}

} // namespace

void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp)
{
    TPublisher publisher{run, TRemoteTargetStep(run.reporter(), run.task(), run.options().copyFiles), ftp,
                         TFtpRemoteTarget(ftp, FtpTargetHooks(run.reporter().host())),
                         TSftpRemoteTarget(SftpTargetHooks(run.reporter().host(), ftp)),
                         TServerCredentials(run.reporter()), {}};
    publisher.step.setSkipUnchanged(run.options().skipUnchanged);
    publishToTargets(publisher);
    run.reporter().host().setTarget(QString());
    run.reporter().host().setDirectory(QString());
    publishPages(publisher);
}

} // namespace relayon
