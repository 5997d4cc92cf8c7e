/*
 * Has gpg write a detached signature next to the release file and records in the state whether it
 * is there. Success needs both exit code 0 and the file; other outcomes are reported as error
 * statuses and leave signatureAvailable false.
 */
#include "run/SignatureStep.h"

#include "platform/Translate.h"
#include "run/FileNames.h"
#include "run/FileUtils.h"
#include "run/ProcessRunner.h"
#include "run/SafeFormat.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

void CreateSignature(TRunReporter &reporter, const QString &keyId, TReleaseState &state)
{
    state.signatureAvailable = false;
    state.signatureFile = AddExt(state.releaseFile, u"sig"_s, AddExtMode::Append);
    const QFileInfo release(state.releaseFile);
    const QString sigName = QFileInfo(state.signatureFile).fileName();
    // An old signature must go first: gpg would ask before overwriting it, and the check below
    // would take it for a new one.
    QFile::remove(state.signatureFile);
    reporter.writeLogLine(2, tx("Create OpenPGP signature"));

    QStringList output;
    const QStringList args{u"-sb"_s, u"-u"_s, keyId, u"--output"_s, sigName, release.absoluteFilePath()};
    // sigName has no folder, so it lands beside the release only because that folder is the
    // working directory.
    const quint32 result = RunProcess(u"gpg"_s, args, release.absolutePath(), output,
                                      [&reporter] { reporter.host().processEvents(); });
    const QString failed = tx("Error on creating OpenPGP signature:") + u' ';
    // An exit code comes back with kProcessExitFlag added, so 0x20000002 is shown as 2. A value
    // without the flag, such as ENOENT when gpg is not found, is a system error.
    if (result == 0 && QFileInfo(state.signatureFile).isFile()) {
        state.signatureAvailable = true;
        reporter.reportStatus(SafeFormat(tx("OpenPGP signature created: %s"), {sigName}));
    } else if (result == 0 || (result & kProcessExitFlag)) {
        // Exit code 0 without a signature file is a failure as well.
        reporter.reportErrorStatus(failed + SafeFormat(tx("GnuGPG return value = %u"), {result & 0xFFu}));
        for (const QString &line : output)
            reporter.reportStatus(u" * "_s + line);
    } else {
        reporter.reportErrorStatus(failed + SystemErrorText(int(result)));
    }
    reporter.writeLogLine(0, QString());
}

} // namespace relayon
