// Runs one step of a release run on its own, so that the benchmark can time
// it against the command a user would otherwise script for that step:
//
//   relayon_step_bench checksum FILE
//   relayon_step_bench copy SOURCE DEST
//   relayon_step_bench upload HOST PORT none|explicit DIRECTORY FILE [ROOT_CERT]
//   relayon_step_bench sftp-upload HOST PORT USER KEYFILE KNOWN_HOSTS DIRECTORY FILE
//   relayon_step_bench cleanup HOST PORT DIRECTORY SETUP_NAME VERSION KEEP
//
// The steps are the run's own: the checksum step, the local copy of the run,
// and the remote-target step over FTP with its upload thread, or over SFTP;
// the clean-up is that step with nothing to send: it lists the folder and
// removes the earlier versions of SETUP_NAME that retention KEEP of VERSION
// gives up. Exit code 0 means the step did its work; the digests are
// printed so that the benchmark can check them.

#include "base/ExtFileStream.h"
#include "base/FileUtils.h"
#include "cli/ConsoleHost.h"
#include "engine/ChecksumStep.h"
#include "engine/PublishingPhase.h"
#include "engine/RemoteTargetStep.h"
#include "engine/ReleaseState.h"
#include "engine/RunReporter.h"
#include "sftp/SftpRemoteTarget.h"
#include "tasks/CopyTask.h"
#include "tasks/VersionNaming.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace relayon;

int usage()
{
    std::fputs("usage: relayon_step_bench checksum FILE\n"
               "       relayon_step_bench copy SOURCE DEST\n"
               "       relayon_step_bench upload HOST PORT none|explicit DIRECTORY FILE [ROOT_CERT]\n"
               "       relayon_step_bench sftp-upload HOST PORT USER KEYFILE KNOWN_HOSTS DIRECTORY FILE\n"
               "       relayon_step_bench cleanup HOST PORT DIRECTORY SETUP_NAME VERSION KEEP\n",
               stderr);
    return 64;
}

int checksum(const QString &file)
{
    TConsoleHost host;
    TRunReporter reporter(host, false);
    TReleaseState state;
    state.releaseFile = file;
    GenerateChecksums(reporter, false, state);
    if (!state.digests.valid())
        return 1;
    std::printf("%s %s\n", qPrintable(state.digests.md5), qPrintable(state.digests.sha256));
    return 0;
}

int copy(const QString &source, const QString &dest)
{
    try {
        CopyFileWithTime(source, dest, -1, CopyBufferSize);
    } catch (const ECopyError &e) {
        std::fprintf(stderr, "copy failed: error %d\n", e.ErrorCode());
        return 1;
    }
    return 0;
}

// The remote-target step with one file, as a run sends the setup.
int publishFile(TRunHost &host, TRemoteTarget &target, const QString &folder, const QString &file)
{
    TRunReporter reporter(host, false);
    CopyTask task;
    TRemoteTargetStep step(task, true);
    TReleaseState state;
    state.releaseFile = file;
    TRemoteStepInput input;
    input.folder = folder;
    input.files = ReleaseFilesFor(task, state, false);
    TTargetSink sink(reporter, folder);
    const TTargetResult result = step.publish(target, input, sink);
    return result.reached && result.filesSent == 1 && !reporter.errorReported() ? 0 : 1;
}

// The bench's servers take anonymous logins.
TFtpParams anonymousServer(const QString &host, const QString &port, const QString &directory)
{
    TFtpParams par;
    par.Host = host;
    par.Port = port.toInt();
    par.Directory = directory;
    par.Username = u"anonymous"_s;
    par.Password = "bench@example.org";
    par.Passive = true;
    return par;
}

int cleanup(const QStringList &args)
{
    const TFtpParams par = anonymousServer(args[0], args[1], args[2]);
    TConsoleHost host;
    const std::unique_ptr<TRemoteTarget> target = MakeRemoteTarget(par, RunTargetHooks(host));
    TRunReporter reporter(host, false);
    CopyTask task;
    task.SetupFile = args[3];
    task.Version = args[4];
    TRemoteTargetStep step(task, true);
    TRemoteStepInput input;
    input.folder = par.Directory;
    input.keepVersion = args[5].toInt();
    input.cleanupPattern = CleanupPattern(task.SetupFile, task.Version, input.keepVersion);
    TTargetSink sink(reporter, par.Directory);
    return step.publish(*target, input, sink).reached && !reporter.errorReported() ? 0 : 1;
}

int upload(const QStringList &args)
{
    TFtpParams par = anonymousServer(args[0], args[1], args[3]);
    par.SecureMode = args[2] == u"explicit"_s ? 2 : 0;
    TConsoleHost host;
    TPublishingSetup setup;
    setup.certificates.rootCertFile = args.value(5);
    const std::unique_ptr<TRemoteTarget> target = MakeRemoteTarget(par, RunTargetHooks(host, setup));
    return publishFile(host, *target, par.Directory, args[4]);
}

int sftpUpload(const QStringList &args)
{
    TFtpParams par;
    par.Protocol = TServerProtocol::Sftp;
    par.Host = args[0];
    par.Port = args[1].toInt();
    par.Username = args[2];
    par.SshAuth = TSshAuth::KeyFile;
    par.KeyFile = args[3];
    par.Directory = args[5];
    TConsoleHost host;
    TRemoteTargetHooks hooks = RunTargetHooks(host);
    hooks.trustHostKey = {};
    TSftpRemoteTarget target(par, hooks);
    target.setKnownHostsFile(args[4]);
    return publishFile(host, target, par.Directory, args[6]);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv); // the upload thread reports to its event loop
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == u"checksum"_s && args.size() == 2)
        return checksum(args[1]);
    if (command == u"copy"_s && args.size() == 3)
        return copy(args[1], args[2]);
    if (command == u"upload"_s && (args.size() == 6 || args.size() == 7))
        return upload(args.mid(1));
    if (command == u"cleanup"_s && args.size() == 7)
        return cleanup(args.mid(1));
    if (command == u"sftp-upload"_s && args.size() == 8)
        return sftpUpload(args.mid(1));
    return usage();
}
