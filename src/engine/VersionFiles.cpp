/*
 * Stamps a release into two small files that share the base name of the version info file. The
 * paths are stored in the release state first, then the version file is checked, and only a run
 * that is not a simulation writes. The location file is rebuilt from its own first line plus the
 * setup's file name.
 */
#include "engine/VersionFiles.h"

#include "base/FileNames.h"
#include "base/FileWriting.h"
#include "base/InOutError.h"
#include "base/SafeFormat.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The first line of the location file: the download location the author
// maintains by hand, kept as bytes since it may be in any code page.
QByteArray firstLine(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(SafeFormat(tx("Cannot open file \"%s\". %s"), {fileName, file.errorString()}));
    // readLine keeps the line ending, so "abc\r\n" comes back whole and is chopped twice to "abc".
    // An empty file gives an empty line.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

bool UpdateVersionFiles(TRunReporter &reporter, const QString &versionInfoFile, const QString &version,
                        TReleaseState &state)
{
    reporter.writeLogLine(0, QString());
    reporter.reportAction(tx("Update version info"));
    state.verFile = NewExt(versionInfoFile, u"ver"_s);
    state.locFile = NewExt(versionInfoFile, u"loc"_s);
    // Cleared before anything can fail, so an exception or a missing version file leaves it false.
    state.versionInfoAvailable = false;

    if (!QFileInfo(state.verFile).isFile()) {
        reporter.writeErrorLine(tx("Template for version info not found!"));
        // Going on returns true with versionInfoAvailable still false; the paths are set either
        // way.
        if (reporter.host().question(tx("Template for version info not found!\r\nContinue without copying this file?"),
                                     true))
            return true;
        reporter.writeLogLine(2, tx("Terminated by user"));
        return false;
    }

    reporter.host().processEvents();
    if (state.simulation()) {
        reporter.reportStatus(SafeFormat(tx("Version files would be updated to %s"), {version}));
    } else {
        WriteOneLineFile(state.verFile, version);
        // The old first line is read before the write replaces the file. Without a location file,
        // none is created.
        if (QFileInfo(state.locFile).isFile())
            WriteFileBytes(state.locFile, firstLine(state.locFile) + "\r\n"
                                              + platform::encodeSystem(QFileInfo(state.releaseFile).fileName())
                                              + "\r\n");
        reporter.reportStatus(SafeFormat(tx("Version files updated to %s"), {version}));
    }
    reporter.reportStatus(SafeFormat(tx("  Files: %s (.ver/.loc)"), {QFileInfo(RemoveExt(state.verFile)).fileName()}));
    state.versionInfoAvailable = true;
    return true;
}

} // namespace relayon
