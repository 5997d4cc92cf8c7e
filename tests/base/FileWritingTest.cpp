// State files replaced in one step by writers that meet: two runs of two
// tasks that update one product's version files at the same moment.

#include "base/FileWriting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using relayon::ReplaceFile;

TEST(FileWriting, WritersOfOneNameAtOnceNeverTakeEachOthersFileAway)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(u"myapp.ver"_s);
    const QByteArray contents[] = {"4.7.3.12\r\n", "4.7.3.13 and a longer line\r\n"};
    std::atomic<int> failures{0};
    auto writer = [&](const QByteArray &bytes) {
        for (int i = 0; i < 300; ++i)
            if (ReplaceFile(name, bytes) != 0)
                ++failures;
    };
    std::thread a(writer, contents[0]);
    std::thread b(writer, contents[1]);
    a.join();
    b.join();

    EXPECT_EQ(failures.load(), 0);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray last = file.readAll();
    EXPECT_TRUE(last == contents[0] || last == contents[1]) << last.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"myapp.ver"_s})
        << "no temporary name stays behind";
}

// What a killed save left goes with a later save once nobody can be
// writing it; another writer's fresh file and other hidden files stay.
TEST(FileWriting, ASaveRemovesWhatKilledSavesLeftOnceItIsOld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(u"myapp.ver"_s);
    const QStringList stale{u".myapp.ver.1a2b3c4d.part"_s, u".myapp.ver.deadbeef.part"_s};
    const QStringList kept{u".myapp.ver.0badf00d.part"_s, u".myapp.ver.part"_s, u".other.ver.1a2b3c4d.part"_s,
                           u".myapp.ver.not-ours.part"_s};
    for (const QString &file : stale + kept) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("4.7.3.11\r\n");
        f.flush();
        const bool fresh = file == kept.first();
        f.setFileTime(QDateTime::currentDateTime().addSecs(fresh ? -5 : -3600), QFileDevice::FileModificationTime);
    }
    ASSERT_EQ(ReplaceFile(name, "4.7.3.12\r\n"), 0);
    for (const QString &file : stale)
        EXPECT_FALSE(QFile::exists(dir.filePath(file))) << file.toStdString();
    for (const QString &file : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(file))) << file.toStdString();
}
