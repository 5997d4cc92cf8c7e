#include "platform/PeFile.h"
#include "platform/VersionBlock.h"
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <random>

using namespace Qt::Literals::StringLiterals;

// Damaged copies of good fixtures, made from a fixed seed so that a failure
// repeats. A crash, a hang or a read outside the data fails the run (or a
// sanitizer build); the checks below only make sure the results stay sane.
namespace relayon::platform {
namespace {

QByteArray readFixture(const QString &name)
{
    QFile file(QString::fromUtf8(RELAYON_FIXTURES_DIR) + u"/pe/"_s + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Values that make offsets and lengths point far away or nowhere.
constexpr quint32 kNastyValues[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

QByteArray damage(QByteArray bytes, std::mt19937 &random)
{
    auto pick = [&random](qsizetype bound) {
        return qsizetype(std::uniform_int_distribution<qint64>(0, bound - 1)(random));
    };
    switch (pick(3)) {
    case 0: // flip a few bytes
        for (qsizetype n = pick(8) + 1; n > 0; --n)
            bytes[pick(bytes.size())] = char(pick(256));
        break;
    case 1: // a field pointing somewhere else
        if (bytes.size() >= 4)
            qToLittleEndian(kNastyValues[pick(std::size(kNastyValues))],
                            bytes.data() + (pick(bytes.size() - 3) & ~qsizetype(1)));
        break;
    default: // cut
        bytes.truncate(pick(bytes.size()));
        break;
    }
    return bytes;
}

void expectSane(const TFileVersionInfo &info)
{
    // A version block holds at most 64 KiB, so no string can be longer.
    for (const QString *field : {&info.Company, &info.Description, &info.Version,
                                 &info.InternalName, &info.Copyright, &info.Comments})
        EXPECT_LE(field->size(), 0x8000);
}

TEST(VersionInfoFuzzTest, DamagedFilesNeverCrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"damaged.exe"_s);
    std::mt19937 random(20240611);
    for (const QString &name : {u"full32.exe"_s, u"full64.dll"_s, u"multilang64.exe"_s}) {
        const QByteArray good = readFixture(name);
        ASSERT_FALSE(good.isEmpty()) << name.toStdString();
        for (int round = 0; round < 2000; ++round) {
            // A new file each time: truncating one with data makes ext4
            // flush it to disk first, which would make the loop crawl.
            QFile::remove(path);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damage(good, random));
            file.close();
            TFileVersionInfo info;
            if (ReadVersionInfo(path, info))
                expectSane(info);
        }
    }
}

TEST(VersionInfoFuzzTest, DamagedVersionBlocksNeverCrash)
{
    const std::optional<QByteArray> good =
        ReadPeVersionBlock(QString::fromUtf8(RELAYON_FIXTURES_DIR) + u"/pe/full64.dll"_s);
    ASSERT_TRUE(good);
    ASSERT_TRUE(ParseVersionBlock(*good));
    std::mt19937 random(7);
    for (int round = 0; round < 100000; ++round) {
        // A copy of its own, so that reading past its end is a heap overflow
        // that a sanitizer build would report.
        const QByteArray damaged = damage(*good, random);
        const std::optional<TVersionBlock> block = ParseVersionBlock(damaged);
        if (!block)
            continue;
        for (const TStringTable &table : block->StringTables)
            for (const TVersionString &s : table.Strings)
                EXPECT_LE(s.Value.size(), damaged.size() / 2);
    }
}

} // namespace
} // namespace relayon::platform
