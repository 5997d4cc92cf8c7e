#include "engine/SignatureStep.h"

#include "base/FileNames.h"
#include "base/FileUtils.h"
#include "base/FileWriting.h"
#include "base/ProcessRunner.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/ServerSecrets.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Signing reads the release once; even a huge one takes seconds, so gpg
// still running after this long is stuck (a broken agent, a card reader).
constexpr int kGpgDeadlineSeconds = 10 * 60;
constexpr int kPasswordAsks = 3;
const QString kStatusPrefix = u"[GNUPG:] "_s;
// Where a run nobody can be asked in (CI) finds the key's passphrase.
const QString kPassphraseVariable = u"RELAYON_GPG_PASSPHRASE"_s;

// gpg must never wait for a person itself: its own prompt could sit on a
// display nobody watches during an unattended run. So it runs in batch mode
// and takes the key password from its standard input, which we fill with
// what the front end asked for (or leave empty when the key needs none or
// the agent still remembers it). The signature comes on its standard
// output: gpg would open a file name of its own choosing through whatever
// link someone put there, so the run writes the file itself.
QStringList gpgArguments(const QString &keyId, const QString &release)
{
    return {u"--batch"_s,  u"--pinentry-mode"_s, u"loopback"_s, u"--passphrase-fd"_s, u"0"_s,
            u"--status-fd"_s, u"2"_s,            u"-sb"_s,      u"-u"_s,             keyId,
            u"--output"_s, u"-"_s,               u"--"_s,       release};
}

enum class TPasswordProblem { None, Missing, Wrong };

// "[GNUPG:] FAILURE sign <code>": the low 16 bits are the error number.
TPasswordProblem passwordProblem(const QStringList &output)
{
    constexpr uint kBadPassphrase = 11;
    constexpr uint kNoPassphrase = 177;
    for (const QString &line : output) {
        if (!line.startsWith(kStatusPrefix + u"FAILURE "_s))
            continue;
        const uint code = line.section(u' ', -1).toUInt() & 0xFFFFu;
        if (code == kNoPassphrase)
            return TPasswordProblem::Missing;
        if (code == kBadPassphrase)
            return TPasswordProblem::Wrong;
    }
    return TPasswordProblem::None;
}

// gpg's own words for the log, without its machine-readable status lines.
QStringList messagesOf(const QStringList &output)
{
    QStringList messages;
    for (const QString &line : output)
        if (!line.startsWith(kStatusPrefix))
            messages << line;
    return messages;
}

struct TGpgOutcome {
    quint32 result = 0;
    QStringList output;
    QByteArray signature;
    bool noPassword = false;
};

// The passphrase from the environment, if one is set; the log names the
// variable, never the value.
QByteArray passphraseFromEnvironment(TRunReporter &reporter, const QString &keyId)
{
    std::optional<QByteArray> value = SecretFromEnvironment(kPassphraseVariable);
    if (!value)
        return {};
    reporter.writeLogLine(
        4, SafeFormat(tx("Passphrase of the OpenPGP key \"%s\" taken from the environment variable %s"),
                      {keyId, kPassphraseVariable}));
    return *value;
}

TGpgOutcome runGpg(TRunReporter &reporter, const QString &keyId, const QStringList &args, const QString &folder)
{
    TRunHost &host = reporter.host();
    TProcessOptions options;
    options.deadlineMs = kGpgDeadlineSeconds * 1000;
    options.idle = [&host] { host.processEvents(); };
    options.stop = [&host] { return host.stopped(); };
    TGpgOutcome outcome;
    options.standardOutput = &outcome.signature;
    QByteArray password = passphraseFromEnvironment(reporter, keyId);
    bool fromEnvironment = !password.isEmpty();
    for (int asked = 0;; ++asked) {
        options.input = password.isEmpty() ? QByteArray() : password + '\n';
        outcome.result = RunProcess(u"gpg"_s, args, folder, outcome.output, options);
        options.input.fill('\0');
        const TPasswordProblem problem = passwordProblem(outcome.output);
        if (outcome.result == 0 || problem == TPasswordProblem::None || asked == kPasswordAsks)
            break;
        if (std::exchange(fromEnvironment, false))
            reporter.reportStatus(SafeFormat(tx("The passphrase in the environment variable %s is not the one of the "
                                                "OpenPGP key \"%s\""),
                                             {kPassphraseVariable, keyId}));
        const QString prompt = problem == TPasswordProblem::Wrong
            ? tx("Wrong password. The OpenPGP key \"%s\" requires a password:")
            : tx("The OpenPGP key \"%s\" requires a password:");
        std::optional<QByteArray> typed = host.askPassword(tx("OpenPGP signature"), SafeFormat(prompt, {keyId}));
        password.fill('\0');
        if (!typed) {
            outcome.noPassword = true;
            break;
        }
        password = *typed;
        typed->fill('\0');
    }
    password.fill('\0');
    return outcome;
}

void reportGpgMissing(TRunReporter &reporter)
{
    reporter.reportErrorStatus(tx("gpg was not found: the release is not signed"));
}

// Signs `content` into `signatureFile`; true when the signature is there.
bool signFile(TRunReporter &reporter, const QString &keyId, const QString &content, const QString &signatureFile)
{
    const QFileInfo signature(signatureFile);
    const QString sigName = signature.fileName();
    QFile::remove(signatureFile);
    reporter.writeLogLine(2, tx("Create OpenPGP signature"));

    const TGpgOutcome gpg = runGpg(reporter, keyId, gpgArguments(keyId, QFileInfo(content).absoluteFilePath()),
                                   signature.absolutePath());
    quint32 result = gpg.result;
    // Written in one step, a run that dies meanwhile leaves no cut signature.
    if (result == 0 && !gpg.signature.isEmpty())
        result = quint32(ReplaceFile(signatureFile, gpg.signature));
    const QString failed = tx("Error on creating OpenPGP signature:") + u' ';
    const bool made = result == 0 && QFileInfo(signatureFile).isFile();
    if (made) {
        reporter.reportStatus(SafeFormat(tx("OpenPGP signature created: %s"), {sigName}));
    } else if (gpg.noPassword) {
        reporter.reportErrorStatus(failed + tx("No password was given for the OpenPGP key."));
    } else if (result == kProcessStopped) {
        reporter.reportErrorStatus(failed + tx("Terminated by user"));
    } else if (result == ENOENT) {
        reportGpgMissing(reporter);
    } else if (result == kProcessTimedOut) {
        reporter.reportErrorStatus(failed + SafeFormat(tx("gpg did not finish within %d seconds."), {kGpgDeadlineSeconds}));
    } else if (result == 0 || (result & kProcessExitFlag)) {
        // Exit code 0 without a signature file is a failure as well.
        reporter.reportErrorStatus(failed + SafeFormat(tx("GnuGPG return value = %u"), {result & 0xFFu}));
        for (const QString &line : messagesOf(gpg.output))
            reporter.reportStatus(u" * "_s + line);
    } else {
        reporter.reportErrorStatus(failed + SystemErrorText(int(result)));
    }
    reporter.writeLogLine(0, QString());
    return made;
}

} // namespace

void CreateSignature(TRunReporter &reporter, const QString &keyId, TReleaseState &state, bool gpgFound)
{
    state.signatureAvailable = false;
    state.signatureFile = AddExt(state.releaseFile, u"sig"_s, AddExtMode::Append);
    if (!gpgFound) {
        reporter.writeLogLine(2, tx("Create OpenPGP signature"));
        reportGpgMissing(reporter);
        reporter.writeLogLine(0, QString());
        return;
    }
    state.signatureAvailable = signFile(reporter, keyId, state.releaseContent(), state.signatureFile);
}

void SignChecksumList(TRunReporter &reporter, const QString &keyId, TReleaseState &state)
{
    state.listSignatureAvailable = false;
    state.listSignatureFile.clear();
    if (state.sha256List.isEmpty())
        return;
    state.listSignatureFile = AddExt(state.sha256List, u"sig"_s, AddExtMode::Append);
    state.listSignatureAvailable = signFile(reporter, keyId, state.sha256List, state.listSignatureFile);
}

} // namespace relayon
