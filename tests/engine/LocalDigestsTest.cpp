// Which digest a verification compares by, and that the release's digests
// from the checksum step are used as they are, without reading the setup
// again.

#include "engine/LocalDigests.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

TEST(LocalDigests, ReusesTheRunsDigestsAndPrefersWhatIsKnown)
{
    QTemporaryDir dir;
    const QString setup = dir.filePath(u"Setup-1.2.exe"_s);
    const QString notes = dir.filePath(u"notes.txt"_s);
    for (const QString &path : {setup, notes}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    TLocalDigests digests;
    // Values no read of the file gives: taking them shows it was not read.
    digests.setRelease(setup, {u"md5-of-the-run"_s, u"sha256-of-the-run"_s});

    EXPECT_EQ(digests.of(setup, TDigestKind::Sha256), u"sha256-of-the-run"_s);
    EXPECT_EQ(digests.of(setup, TDigestKind::Md5), u"md5-of-the-run"_s);
    EXPECT_EQ(digests.of(notes, TDigestKind::Sha256),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    EXPECT_EQ(digests.of(notes, TDigestKind::Crc32), u"352441c2"_s);

    struct Case {
        const char *name;
        QString file;
        QList<TDigestKind> offered;
        TDigestKind chosen;
    };
    const Case cases[] = {
        {"the strongest, when the run knows it", setup, {TDigestKind::Sha256, TDigestKind::Md5}, TDigestKind::Sha256},
        {"a known weaker one before reading the setup", setup, {TDigestKind::Sha1, TDigestKind::Md5}, TDigestKind::Md5},
        {"the strongest when none is known", setup, {TDigestKind::Sha1, TDigestKind::Crc32}, TDigestKind::Sha1},
        {"a small file: the strongest", dir.filePath(u"other.txt"_s), {TDigestKind::Sha256, TDigestKind::Md5},
         TDigestKind::Sha256},
    };
    for (const Case &c : cases)
        EXPECT_EQ(digests.choose(c.file, c.offered), c.chosen) << c.name;
}
