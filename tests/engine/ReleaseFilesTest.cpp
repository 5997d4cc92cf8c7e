// Which files a release sends to one target, and under which names: the
// same list serves local folders and remote targets.

#include "engine/ReleaseFiles.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// Keeps the order of the list, so one comparison with a row checks both which files are sent and
// in what order.
QStringList namesOf(const QList<TReleaseFile> &files)
{
    QStringList names;
    for (const TReleaseFile &file : files)
        names << file.targetName;
    return names;
}

} // namespace

TEST(ReleaseFiles, ListsWhatTheRunProducedInSendingOrder)
{
    CopyTask task;
    task.Prefix = u"app"_s;
    task.CreateMd5 = true;
    // The second value of an entry decides its name at the target: false keeps readme.txt as it
    // is, true puts the prefix in front, so notes.txt arrives as app-notes.txt.
    task.AdditionalFiles = {{u"/doc/readme.txt"_s, false}, {u"/doc/notes.txt"_s, true}};
    TReleaseState state;
    state.releaseFile = u"/rel/Setup-1.2.exe"_s;
    state.verFile = u"/rel/app.ver"_s;
    state.locFile = u"/rel/app.loc"_s;

    struct Row {
        const char *name;
        bool checksums, signature, versionInfo, markedTarget;
        QStringList expected;
        bool lists = false;
    };
    const Row rows[] = {
        {"only the setup and the additional files", false, false, false, true,
         {u"Setup-1.2.exe"_s, u"readme.txt"_s, u"app-notes.txt"_s}},
        {"everything for a marked target", true, true, true, true,
         {u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s, u"Setup-1.2.exe.sig"_s, u"readme.txt"_s,
          u"app-notes.txt"_s, u"app.ver"_s, u"app.loc"_s}},
        {"no version files for an unmarked target", true, false, true, false,
         {u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s, u"readme.txt"_s, u"app-notes.txt"_s}},
        {"the checksum lists after the files they name, before the version files", true, true, true, true,
         {u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s, u"Setup-1.2.exe.sig"_s, u"readme.txt"_s,
          u"app-notes.txt"_s, u"Setup-1.2.sha256sums"_s, u"Setup-1.2.sha256sums.sig"_s, u"Setup-1.2.md5sums"_s,
          u"app.ver"_s, u"app.loc"_s},
         true},
    };
    // The rows share one state, so each pass sets every field that a row can vary. A field left
    // out here would carry its value over from the row before.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty path keeps a checksum file off the list, even though CreateMd5 stays set for
        // all rows.
        state.md5File = row.checksums ? u"/rel/Setup-1.2.md5"_s : QString();
        state.sha256File = row.checksums ? u"/rel/Setup-1.2.sha256"_s : QString();
        state.signatureAvailable = row.signature;
        // The path is set in every row, also in those that expect no .sig file: the flag above
        // decides, not the path.
        state.signatureFile = u"/rel/Setup-1.2.exe.sig"_s;
        state.versionInfoAvailable = row.versionInfo;
        state.sha256List = row.lists ? u"/rel/Setup-1.2.sha256sums"_s : QString();
        state.md5List = row.lists ? u"/rel/Setup-1.2.md5sums"_s : QString();
        state.listSignatureAvailable = row.lists;
        state.listSignatureFile = u"/rel/Setup-1.2.sha256sums.sig"_s;
        EXPECT_EQ(namesOf(ReleaseFilesFor(task, state, row.markedTarget)), row.expected);
    }
    // Like the checksum files, the lists refer to the setup and do not
    // announce the release.
    for (const TReleaseFile &file : ReleaseFilesFor(task, state, true))
        EXPECT_TRUE(file.kind != TReleaseFileKind::ChecksumList || (file.followsSetup() && !file.announcesRelease()))
            << file.targetName.toStdString();
    // The last row left the checksum lists set, and they would follow the additional files. With
    // them cleared, and no version files for an unmarked target, app-notes.txt is the entry that
    // back() returns.
    state.sha256List.clear();
    state.md5List.clear();
    state.listSignatureAvailable = false;
    const QList<TReleaseFile> files = ReleaseFilesFor(task, state, false);
    EXPECT_EQ(files.front().status, u"  Setup file: Setup-1.2.exe"_s);
    // The status shows the name at the target, while the source below keeps the local path and
    // name.
    EXPECT_EQ(files.back().status, u"  Additional file: app-notes.txt"_s);
    EXPECT_EQ(files.back().source, u"/doc/notes.txt"_s);
}
