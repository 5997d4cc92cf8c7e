/*
 * Runs the two version readers on fixture files and on awkward paths made on the spot. Results are
 * usually filled with junk first, so a reader that leaves an output untouched is noticed. The
 * tests separate two outcomes: a version resource that lacks a string gives true with that string
 * empty, while a file without a readable resource gives false with everything empty.
 */
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::platform {
namespace {

QString fixture(const QString &name)
{
    return QString::fromUtf8(RELAYON_FIXTURES_DIR) + u"/pe/"_s + name;
}

TFileVersionInfo junkInfo()
{
    return {u"x"_s, u"x"_s, u"x"_s, u"x"_s, u"x"_s, u"x"_s};
}

// The parameter is the name of a fixture file; both files are expected to hold the same strings.
class FullResourceTest : public ::testing::TestWithParam<const char *> {};

TEST_P(FullResourceTest, ReadsEveryStringOfTheFirstTranslation)
{
    const QString file = fixture(QString::fromUtf8(GetParam()));
    TFileVersionInfo info = junkInfo();
    ASSERT_TRUE(ReadVersionInfo(file, info));
    EXPECT_EQ(info.Company, u"Müller GmbH"_s);
    EXPECT_EQ(info.Description, u"Relayon test fixture"_s);
    EXPECT_EQ(info.Version, u"4.7.3.12"_s);
    EXPECT_EQ(info.InternalName, u"fixture"_s);
    EXPECT_EQ(info.Copyright, u"© 2024 Müller GmbH"_s);
    // The clef lies outside the 16-bit range and takes a surrogate pair, so this also checks that
    // both halves survive.
    EXPECT_EQ(info.Comments, u"Clef 𝄞 and Grüße"_s);

    QString version = u"junk"_s;
    ASSERT_TRUE(ReadFileVersion(file, version));
    EXPECT_EQ(version, u"4.7.3.12"_s);
}

// 32-bit and 64-bit images keep their data directories at different offsets in the optional
// header, so each layout needs its own file.
INSTANTIATE_TEST_SUITE_P(Pe32AndPe64, FullResourceTest,
                         ::testing::Values("full32.exe", "full64.dll"));

TEST(VersionInfoTest, FirstTranslationChoosesTheTable)
{
    // The English table comes first in the file, the German translation
    // first in the list, and the German table's key is in lower case.
    TFileVersionInfo info;
    ASSERT_TRUE(ReadVersionInfo(fixture(u"multilang64.exe"_s), info));
    EXPECT_EQ(info.Company, u"Deutsche Firma"_s);
    EXPECT_EQ(info.Version, u"5.1.0.2"_s);
}

TEST(VersionInfoTest, MissingFileVersionIsTrueWithAnEmptyVersion)
{
    QString version = u"junk"_s;
    EXPECT_TRUE(ReadFileVersion(fixture(u"nofileversion64.exe"_s), version));
    EXPECT_TRUE(version.isEmpty());

    TFileVersionInfo info = junkInfo();
    ASSERT_TRUE(ReadVersionInfo(fixture(u"nofileversion64.exe"_s), info));
    EXPECT_EQ(info.Company, u"No Version Inc."_s);
    EXPECT_TRUE(info.Version.isEmpty());
    EXPECT_TRUE(info.Comments.isEmpty());
}

// The translation list chooses the string table. With no list no table is chosen, yet the resource
// itself is readable and the result stays true.
TEST(VersionInfoTest, WithoutTranslationEveryStringIsEmpty)
{
    TFileVersionInfo info = junkInfo();
    ASSERT_TRUE(ReadVersionInfo(fixture(u"notranslation64.exe"_s), info));
    EXPECT_TRUE(info.Version.isEmpty());
    EXPECT_TRUE(info.Company.isEmpty());
    EXPECT_TRUE(info.InternalName.isEmpty());
}

// Both readers must fail and also clear what the caller passed in.
void expectNoVersionInfo(const QString &file)
{
    SCOPED_TRACE(file.toStdString());
    TFileVersionInfo info = junkInfo();
    EXPECT_FALSE(ReadVersionInfo(file, info));
    EXPECT_TRUE(info.Company.isEmpty() && info.Description.isEmpty() && info.Version.isEmpty()
                && info.InternalName.isEmpty() && info.Copyright.isEmpty()
                && info.Comments.isEmpty());
    QString version = u"junk"_s;
    EXPECT_FALSE(ReadFileVersion(file, version));
    EXPECT_TRUE(version.isEmpty());
}

TEST(VersionInfoTest, FilesWithoutReadableVersionResourceGiveFalse)
{
    for (const QString &name : {u"nores64.exe"_s, u"full64-cut-headers.dll"_s,
                                u"full64-cut-resource.dll"_s, u"full32-cut-directory.exe"_s,
                                u"entry.c"_s, u"does-not-exist.exe"_s})
        expectNoVersionInfo(fixture(name));
    expectNoVersionInfo(QString());
    // An empty name leaves the path of the fixture folder, so this asks for a directory.
    expectNoVersionInfo(fixture(QString()));
}

TEST(VersionInfoTest, EmptyFileAndFifoGiveFalseWithoutBlocking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(u"empty.exe"_s);
    // Opening for writing creates the file, and the temporary object closes it at once with
    // nothing in it.
    QFile(empty).open(QIODevice::WriteOnly);
    expectNoVersionInfo(empty);

    // Opening a FIFO for reading would wait for a writer forever.
    const QString fifo = dir.filePath(u"fifo.exe"_s);
    // If a reader did open the FIFO, this test would hang rather than fail.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    expectNoVersionInfo(fifo);
}

TEST(VersionInfoTest, FileLargerThan4GiBIsReadByOffsets)
{
    // An installer carries its payload behind the image; the reader only
    // needs the headers and the resource section, and 64-bit offsets.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(u"big.exe"_s);
    ASSERT_TRUE(QFile::copy(fixture(u"full64.dll"_s), big));
    QFile file(big);
    // 5 << 30 is 5368709120, above the 4294967296 that 32 bits can count, so the shift needs the
    // 64-bit cast. Growing the file normally adds a hole and takes no disk space; where the size
    // is refused, the test is skipped.
    if (!file.resize(qint64(5) << 30))
        GTEST_SKIP() << "no sparse 5 GiB file here: " << file.errorString().toStdString();
    QString version;
    EXPECT_TRUE(ReadFileVersion(big, version));
    EXPECT_EQ(version, u"4.7.3.12"_s);
}

} // namespace
} // namespace relayon::platform
