// The rule every kind of target applies to a release's files: what a file
// that fails takes with it. Local folders and remote targets both walk
// their files through TPublishingOrder, so one table covers them all.

#include "engine/ReleaseFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(PublishingOrder, WhatVouchesForAFailedFileStaysAway)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rel = dir.path() + u'/';
    CopyTask task;
    task.CreateMd5 = true;
    task.AdditionalFiles = {{rel + u"readme.txt"_s, false}};
    TReleaseState state;
    state.releaseFile = rel + u"Setup-1.2.exe"_s;
    state.md5File = rel + u"Setup-1.2.md5"_s;
    state.sha256File = rel + u"Setup-1.2.sha256"_s;
    state.signatureAvailable = true;
    state.signatureFile = rel + u"Setup-1.2.exe.sig"_s;
    state.sha256List = rel + u"Setup-1.2.sha256sums"_s;
    state.listSignatureAvailable = true;
    state.listSignatureFile = rel + u"Setup-1.2.sha256sums.sig"_s;
    state.md5List = rel + u"Setup-1.2.md5sums"_s;
    state.versionInfoAvailable = true;
    state.verFile = rel + u"app.ver"_s;
    state.locFile = rel + u"app.loc"_s;
    const QList<TReleaseFile> files = ReleaseFilesFor(task, state, true);

    const QString lists = u"Checksum list not sent: the release did not arrive whole"_s;
    const QString versionFiles = u"Version files not sent: the release did not arrive whole"_s;
    const QString skippedLoc = u"  Version file not found, skipped: app.loc"_s;
    const QStringList release{u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s,
                              u"Setup-1.2.exe.sig"_s, u"readme.txt"_s};
    const QStringList vouching{u"Setup-1.2.sha256sums"_s, u"Setup-1.2.sha256sums.sig"_s, u"Setup-1.2.md5sums"_s};
    struct Row {
        const char *name;
        QString failing; // the file that does not arrive
        bool locThere;
        QStringList expected; // what is tried, in order, and the lines said instead
    };
    const Row rows[] = {
        {"everything arrives", {}, true, release + vouching + QStringList{u"app.ver"_s, u"app.loc"_s}},
        {"no location file", {}, false, release + vouching + QStringList{u"app.ver"_s, skippedLoc}},
        {"the setup fails", u"Setup-1.2.exe"_s, true,
         {u"Setup-1.2.exe"_s, u"readme.txt"_s, lists, versionFiles}},
        {"the setup's signature fails", u"Setup-1.2.exe.sig"_s, true, release + QStringList{lists, versionFiles}},
        {"an additional file fails", u"readme.txt"_s, true, release + QStringList{lists, versionFiles}},
        {"a per-file checksum fails", u"Setup-1.2.md5"_s, true, release + QStringList{lists, versionFiles}},
        {"the list fails: its signature stays away", u"Setup-1.2.sha256sums"_s, true,
         release + QStringList{u"Setup-1.2.sha256sums"_s, lists, versionFiles}},
        {"the list's signature fails", u"Setup-1.2.sha256sums.sig"_s, true,
         release + QStringList{u"Setup-1.2.sha256sums"_s, u"Setup-1.2.sha256sums.sig"_s, lists, versionFiles}},
        {"the version file fails", u"app.ver"_s, true, release + vouching + QStringList{u"app.ver"_s, versionFiles}},
        {"a failure and no location file", u"readme.txt"_s, false, release + QStringList{lists, versionFiles}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(state.locFile);
        if (row.locThere) {
            QFile loc(state.locFile);
            ASSERT_TRUE(loc.open(QIODevice::WriteOnly));
        }
        TPublishingOrder order(files);
        QStringList seen;
        for (const TReleaseFile &file : files) {
            if (QString line; !order.admits(file, line)) {
                if (!line.isEmpty())
                    seen << line;
                continue;
            }
            seen << file.targetName;
            order.sent(file, file.targetName != row.failing);
        }
        EXPECT_EQ(seen.join(u'\n').toStdString(), row.expected.join(u'\n').toStdString());
        EXPECT_EQ(order.whole(), row.failing.isEmpty());
    }
}

// Cancel sends nothing more, and the files that vouch for the release say
// why they stayed away.
TEST(PublishingOrder, AfterCancelNothingMoreGoes)
{
    CopyTask task;
    TReleaseState state;
    state.releaseFile = u"/rel/Setup-1.2.exe"_s;
    state.sha256List = u"/rel/Setup-1.2.sha256sums"_s;
    state.versionInfoAvailable = true;
    state.verFile = u"/rel/app.ver"_s;
    state.locFile = u"/rel/app.loc"_s;
    const QList<TReleaseFile> files = ReleaseFilesFor(task, state, true);
    TPublishingOrder order(files);
    order.cancel();
    QStringList seen;
    for (const TReleaseFile &file : files) {
        QString line;
        EXPECT_FALSE(order.admits(file, line)) << file.targetName.toStdString();
        if (!line.isEmpty())
            seen << line;
    }
    EXPECT_EQ(seen, (QStringList{u"Checksum list not sent: the release did not arrive whole"_s,
                                 u"Version files not sent: the release did not arrive whole"_s}));
    EXPECT_FALSE(order.whole());
}
