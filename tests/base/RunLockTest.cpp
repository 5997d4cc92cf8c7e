// Where a run's lock lies: the user's runtime folder when it is private,
// else a private folder of the user's in the temporary folder, else the
// task file itself; one task by any of its names meets one lock.

#include "base/RunLock.h"
#include "testsupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::EnvironmentVariable;

namespace {

class RunLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(tmp()));
        ASSERT_TRUE(QDir().mkpath(dir.path() + u"/tasks"_s));
        QFile task(taskFile());
        ASSERT_TRUE(task.open(QIODevice::WriteOnly));
    }
    QString tmp() const { return dir.path() + u"/tmp"_s; }
    QString taskFile() const { return dir.path() + u"/tasks/myapp.rlt"_s; }
    QString ownTmpFolder() const { return tmp() + u"/relayon-"_s + QString::number(::geteuid()); }
    QString makeFolder(const QString &name, mode_t mode) const
    {
        const QString path = dir.path() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir dir;
    EnvironmentVariable tmpdir{"TMPDIR", QFile::encodeName(dir.path() + u"/tmp"_s)};
};

} // namespace

TEST_F(RunLock, LiesInAPrivateRuntimeFolderNeverBesideTheTask)
{
    const QString runtime = makeFolder(u"run"_s, 0700);
    const QString shared = makeFolder(u"shared"_s, 0777);
    const struct {
        QByteArray xdgRuntimeDir;
        QString folder;
    } cases[] = {
        {QFile::encodeName(runtime), runtime},
        {QFile::encodeName(shared), ownTmpFolder()}, // others could plant a lock there
        {"relative/run", ownTmpFolder()},
        {{}, ownTmpFolder()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xdgRuntimeDir.toStdString());
        EnvironmentVariable xdg("XDG_RUNTIME_DIR", c.xdgRuntimeDir);
        TRunLock lock;
        ASSERT_EQ(lock.acquire(taskFile()), TRunLock::TResult::Acquired) << lock.error().toStdString();
        EXPECT_EQ(QFileInfo(lock.fileName()).path(), c.folder);
        EXPECT_EQ(QDir(dir.path() + u"/tasks"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"myapp.rlt"_s});
    }
    EXPECT_EQ(QFileInfo(ownTmpFolder()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions()) << "the folder made in the temporary folder is the user's alone";
}

TEST_F(RunLock, EveryNameOfOneTaskMeetsOneLock)
{
    EnvironmentVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(makeFolder(u"run"_s, 0700)));
    const QString link = dir.path() + u"/linked.rlt"_s;
    ASSERT_TRUE(QFile::link(taskFile(), link));
    TRunLock first;
    ASSERT_EQ(first.acquire(taskFile()), TRunLock::TResult::Acquired);
    for (const QString &name : QStringList{taskFile(), link, dir.path() + u"/tasks/../tasks/myapp.rlt"_s}) {
        TRunLock second;
        EXPECT_EQ(second.acquire(name), TRunLock::TResult::Busy) << name.toStdString();
    }
    first = TRunLock();
    TRunLock again;
    EXPECT_EQ(again.acquire(link), TRunLock::TResult::Acquired);
}

// A folder of that name planted by another user is not trusted: the run
// then locks the task file itself, which still keeps a second run out.
TEST_F(RunLock, WithoutAPrivateFolderTheTaskFileItselfIsLocked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's folder needs root";
    EnvironmentVariable xdg("XDG_RUNTIME_DIR", QByteArray());
    ASSERT_TRUE(QDir().mkpath(ownTmpFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(ownTmpFolder()).constData(), 65534, 65534), 0);

    QString why;
    EXPECT_EQ(TRunLock::LockFileOf(taskFile(), &why), QString());
    EXPECT_TRUE(why.contains(ownTmpFolder())) << why.toStdString();
    TRunLock first;
    ASSERT_EQ(first.acquire(taskFile()), TRunLock::TResult::Acquired) << first.error().toStdString();
    EXPECT_EQ(first.fileName(), QFileInfo(taskFile()).canonicalFilePath());
    TRunLock second;
    EXPECT_EQ(second.acquire(taskFile()), TRunLock::TResult::Busy);
}
