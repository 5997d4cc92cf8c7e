/*
 * Hashes the release content once for both digests, keeps them in the shared state and, on
 * request, writes each to its own file. The list writer reads these digests, so this has to run
 * before it.
 */
#include "engine/ChecksumStep.h"

#include "base/FileNames.h"
#include "base/FileWriting.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

void GenerateChecksums(TRunReporter &reporter, bool writeFiles, TReleaseState &state)
{
    reporter.writeLogLine(0, QString());
    reporter.writeLogLine(2, tx("Generate checksums"));
    state.md5File.clear();
    state.sha256File.clear();
    // The content is read from the path releaseContent() gives, while the names of the checksum
    // files below come from releaseFile.
    state.digests = HashFileMd5Sha256(state.releaseContent(), kHashBufferSize);
    if (!state.digests.valid()) {
        reporter.reportErrorStatus(tx("Error on generating MD5/SHA256 checksums!"));
    } else if (writeFiles) {
        const QString md5File = NewExt(state.releaseFile, u"md5"_s);
        const QString sha256File = NewExt(state.releaseFile, u"sha256"_s);
        reporter.reportStatus(tx("MD5 checksum generated"));
        WriteOneLineFile(md5File, state.digests.md5);
        reporter.reportStatus(SafeFormat(tx("MD5 file created: %s"), {QFileInfo(md5File).fileName()}));
        reporter.reportStatus(tx("SHA256 checksum generated"));
        WriteOneLineFile(sha256File, state.digests.sha256);
        reporter.reportStatus(SafeFormat(tx("SHA256 file created: %s"), {QFileInfo(sha256File).fileName()}));
        // Both paths are set after both writes, so until then the state names neither file.
        state.md5File = md5File;
        state.sha256File = sha256File;
    }
    reporter.writeLogLine(0, QString());
}

} // namespace relayon
