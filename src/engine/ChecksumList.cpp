/*
 * Builds the SHA-256 and MD5 list texts of a release and writes them to disk. The files of the
 * release are filtered by kind, each gets its digests, and each digest becomes one escaped line.
 * Writing depends on the release's digests already being in the shared state, and leaves the paths
 * of the lists there for later use.
 */
#include "engine/ChecksumList.h"

#include "base/FileNames.h"
#include "base/FileUtils.h"
#include "base/FileWriting.h"
#include "base/SafeFormat.h"
#include "engine/ReleaseFiles.h"
#include "platform/Translate.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

bool listed(const TReleaseFile &file)
{
    return file.kind == TReleaseFileKind::Setup || file.kind == TReleaseFileKind::Signature
        || file.kind == TReleaseFileKind::Additional;
}

// The setup's digests are known; reading a large setup again would double
// the run's disk time.
TReleaseDigests digestsOf(const TReleaseFile &file, const TReleaseState &state)
{
    if (file.kind == TReleaseFileKind::Setup)
        return state.digests;
    // A missing file or a folder gives empty digests instead of being opened.
    if (!QFileInfo(file.source).isFile())
        return {};
    return HashFileMd5Sha256(file.source, CopyBufferSize);
}

} // namespace

QByteArray ChecksumListLine(const QString &hex, const QString &name)
{
    QString escaped = name;
    // Backslashes go first; otherwise those added for line breaks would be doubled too. The name
    // a\b becomes a\\b.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
    QByteArray line = hex.toLatin1() + "  " + escaped.toUtf8() + '\n';
    // Each replacement lengthens the text, so a changed size shows that something was escaped.
    if (escaped.size() != name.size())
        line.prepend('\\');
    return line;
}

TChecksumLists ChecksumListsFor(const CopyTask &task, const TReleaseState &state)
{
    TChecksumLists lists;
    for (const TReleaseFile &file : ReleaseFilesFor(task, state, false)) {
        if (!listed(file))
            continue;
        const TReleaseDigests digests = digestsOf(file, state);
        // An unreadable file is left out of both lists and only named, so the remaining files
        // still get their lines.
        if (!digests.valid()) {
            lists.unreadable << file.targetName;
            continue;
        }
        lists.sha256 += ChecksumListLine(digests.sha256, file.targetName);
        if (task.CreateMd5)
            lists.md5 += ChecksumListLine(digests.md5, file.targetName);
    }
    return lists;
}

void WriteChecksumLists(TRunReporter &reporter, const CopyTask &task, TReleaseState &state)
{
    // Cleared before the early return, so that a run without digests does not keep paths from
    // before.
    state.sha256List.clear();
    state.md5List.clear();
    if (!state.digests.valid())
        return; // the checksum step has reported why
    reporter.writeLogLine(2, tx("Create checksum lists"));
    const TChecksumLists lists = ChecksumListsFor(task, state);
    // Files left out are reported as errors, yet the list is still written with the rest.
    for (const QString &name : lists.unreadable)
        reporter.reportErrorStatus(SafeFormat(tx("Not in the checksum list, cannot be read: %s"), {name}));
    const QString sha256List = NewExt(state.releaseFile, u"sha256sums"_s);
    WriteFileBytes(sha256List, lists.sha256);
    // Set only once the write call has returned, so the state does not name a list before that.
    state.sha256List = sha256List;
    reporter.reportStatus(SafeFormat(tx("Checksum list created: %s"), {QFileInfo(sha256List).fileName()}));
    if (task.CreateMd5) {
        const QString md5List = NewExt(state.releaseFile, u"md5sums"_s);
        WriteFileBytes(md5List, lists.md5);
        state.md5List = md5List;
        reporter.reportStatus(SafeFormat(tx("Checksum list created: %s"), {QFileInfo(md5List).fileName()}));
    }
    reporter.writeLogLine(0, QString());
}

} // namespace relayon
