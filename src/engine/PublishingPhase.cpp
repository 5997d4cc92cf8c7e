#include "engine/PublishingPhase.h"

#include "engine/HtmlTemplate.h"
#include "engine/ReleaseFiles.h"
#include "engine/ReleaseRun.h"
#include "engine/RemoteTargetStep.h"
#include "engine/ServerCredentials.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpRemoteTarget.h"
#include "sftp/SftpRemoteTarget.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>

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
    return server->FtpPar.Host + u':' + QString::number(server->FtpPar.Port) + folder;
}

// The step and the targets that every server of the phase is served by.
struct TPublisher {
    TReleaseRun &run;
    TRemoteTargetStep step;
    TExtFtp &client;
    TFtpRemoteTarget ftp;
    TSftpRemoteTarget sftp;
    TServerCredentials credentials;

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
};

// One target on a server of the task's list; its outcome goes to the
// summary. A server that is not in the list (it was removed) is an error;
// a server that failed once is not tried again in the same run. Returns
// the server when it failed just now.
const TFtpSettings *publishToServer(TPublisher &p, const TVarField &ref, const QString &label, TRemoteStepInput input)
{
    TFtpSettings *server = p.run.task().resolveServer(ref.serverId);
    const QString name = label + targetName(server, ref.subFolder);
    if (!server) {
        p.run.reporter().reportErrorStatus(u"  ==> "_s + tx("Error"));
        p.run.reporter().errorBox(tx("Illegal reference to FTP server list!"));
        p.run.addResult({name, TTargetResult::TOutcome::Failed, tx("Illegal reference to FTP server list!"), 0});
        return nullptr;
    }
    if (server->ConnectionError) {
        p.run.addResult({name, TTargetResult::TOutcome::Skipped, tx("the connection to this server failed before"), 0});
        return nullptr;
    }
    TFtpParams par = server->FtpPar;
    par.Directory = remoteFolder(par.Directory, ref.subFolder);
    p.credentials.apply(*server, par);
    TRemoteTarget &target = p.targetFor(*server, par);
    input.folder = par.Directory;
    input.temporaryNames = par.UploadTempName;
    input.verify = par.VerifyUploads;
    TReleaseState &state = p.run.state();
    input.releaseFile = state.releaseFile;
    input.releaseDigests = state.digests;
    const quint32 before = state.filesCopied;
    p.run.reporter().clearFailure();
    const bool reached = p.step.publish(target, input, state.filesCopied);
    p.rememberTrustedKey(*server);
    if (!reached)
        server->ConnectionError = true;
    const QString failure = p.run.reporter().lastFailure();
    p.run.addResult({name, failure.isEmpty() ? TTargetResult::TOutcome::Ok : TTargetResult::TOutcome::Failed, failure,
                     state.filesCopied - before});
    return reached ? nullptr : server;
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
        if (const TFtpSettings *failed = publishToServer(p, target.Target, QString(), input))
            p.run.reporter().reportStatus(tx("  Skip copy to ") + u": "_s + failed->FtpPar.Host);
    }
}

void publishPages(TPublisher &p)
{
    CopyTask &task = p.run.task();
    const TReleaseState &state = p.run.state();
    const THtmlRelease release{task.Prefix, MakeVersionText(task.Version, task.VersionLevel), state.releaseFile,
                               state.digests.md5, state.digests.sha256, state.contentFile};
    for (const HtmlPageEntry &page : task.HtmlPages) {
        p.run.reporter().writeLogLine(0, QString());
        const QString pageFile = ProcessHtmlTemplate(p.run.reporter(), page.Template, release,
                                                     p.run.options().copyFiles, state.previewFolder);
        if (pageFile.isEmpty())
            continue;
        TRemoteStepInput input;
        input.files = {PageFile(pageFile)};
        publishToServer(p, page.Target, QFileInfo(pageFile).fileName() + u" > "_s, input);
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
            [&host](const QString &title, const QString &prompt) { return host.askPassword(title, prompt); }};
}

namespace {

TSftpTargetHooks SftpTargetHooks(TRunHost &host, TExtFtp &ftp)
{
    const TFtpTargetHooks common = FtpTargetHooks(host);
    return {common.interfaceWait, common.cancelled, common.askPassword,
            [&host](const QString &server, const QString &fingerprint) {
                return host.trustHostKey(server, fingerprint);
            },
            [&ftp](const QString &line) {
                if (ftp.commLog().isActive())
                    ftp.commLog().status(line);
            }};
}

} // namespace

void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp)
{
    TPublisher publisher{run, TRemoteTargetStep(run.reporter(), run.task(), run.options().copyFiles), ftp,
                         TFtpRemoteTarget(ftp, FtpTargetHooks(run.reporter().host())),
                         TSftpRemoteTarget(SftpTargetHooks(run.reporter().host(), ftp)),
                         TServerCredentials(run.reporter())};
    publishToTargets(publisher);
    run.reporter().host().setTarget(QString());
    run.reporter().host().setDirectory(QString());
    publishPages(publisher);
}

} // namespace relayon
