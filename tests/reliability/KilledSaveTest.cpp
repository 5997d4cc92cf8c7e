// The window saves tasks and settings at any time; the process may be
// killed in the middle of a save. The file must stay one whole version.
// A child (this test program again, started for a single test) saves two
// contents in turn as fast as it can; the parent kills it at random.

#include "app/Config.h"
#include "base/FileWriting.h"
#include "base/TextFileIo.h"
#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

const char *const kChildVariable = "RELAYON_KILLED_SAVE_CHILD";

// Saves version `which` (0 or 1) of a file the way the program does. The
// second version is much longer, so that a cut one is told apart.
using SaveFunction = void (*)(const QString &path, int which);

void saveTask(const QString &path, int which)
{
    CopyTask task;
    task.Prefix = which ? u"second"_s : u"first"_s;
    task.SetupFile = u"/builds/setup.exe"_s;
    for (int i = 0; i < (which ? 200 : 2); ++i)
        task.AdditionalFiles.push_back({u"/docs/file%1.txt"_s.arg(i), true});
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, path, &error)) << error.toStdString();
}

void saveSettings(const QString &path, int which)
{
    TConfig config;
    config.lastTask = which ? u"/tasks/second.rlt"_s : u"/tasks/first.rlt"_s;
    for (int i = 0; i < (which ? TTaskHistory::kMaxEntries : 1); ++i)
        config.history.add(u"/tasks/task%1.rlt"_s.arg(i));
    QString error;
    ASSERT_TRUE(RewriteSettingsFile(path, config, &error)) << error.toStdString();
}

void saveText(const QString &path, int which)
{
    QString error;
    ASSERT_TRUE(SaveTextFile(path, which ? u"second\n"_s.repeated(5000) : u"first\n"_s, TTextEncoding::Utf8WithBom,
                             &error))
        << error.toStdString();
}

void saveVersionFile(const QString &path, int which)
{
    WriteFileBytes(path, which ? QByteArray("4.7.0312\r\n").repeated(3000) : QByteArray("4.6\r\n"));
}

struct SaveCase {
    const char *name;
    SaveFunction save;
};

const SaveCase kCases[] = {
    {"TaskFile", saveTask},
    {"SettingsFile", saveSettings},
    {"TextFile", saveText},
    {"VersionFile", saveVersionFile},
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

SaveFunction saveFor(const QString &name)
{
    for (const SaveCase &c : kCases)
        if (name == QLatin1StringView(c.name))
            return c.save;
    return nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot be read)");
}

int killsPerCase()
{
    return qEnvironmentVariable("RELAYON_SOAK") == u"1"_s ? 250 : 40;
}

// Run only as the child: "<case> <path>" in the variable.
TEST(KilledSave, ChildSavesInALoop)
{
    const QString what = qEnvironmentVariable(kChildVariable);
    if (what.isEmpty())
        GTEST_SKIP() << "only run as the child of a KilledSave test";
    const SaveFunction save = saveFor(what.section(u' ', 0, 0));
    ASSERT_NE(save, nullptr) << what.toStdString();
    const QString path = what.section(u' ', 1);
    std::cout << "saving" << std::endl;
    for (int round = 0;; ++round) {
        save(path, round % 2);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

class KilledSaveCase : public ::testing::TestWithParam<SaveCase> {};

TEST_P(KilledSaveCase, FileIsAlwaysOneWholeVersion)
{
    const SaveCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString path = folder.filePath(u"subject"_s);
    // A task holds paths relative to its own file: both versions are made
    // under the name the child saves to.
    QByteArray versions[2];
    for (int which : {1, 0}) {
        c.save(path, which);
        versions[which] = readFile(path);
    }
    ASSERT_NE(versions[0], versions[1]);

    QRandomGenerator random(quint32(2024 + std::strlen(c.name)));
    for (int kill = 0; kill < killsPerCase(); ++kill) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QLatin1StringView(c.name) + u' ' + path);
        child.setProcessEnvironment(env);
        child.start(QFileInfo(u"/proc/self/exe"_s).symLinkTarget(),
                    {u"--gtest_filter=KilledSave.ChildSavesInALoop"_s, u"--gtest_brief=1"_s});
        ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child did not start saving";
        QThread::usleep(random.bounded(20000u));
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAll().toStdString();
        child.kill();
        child.waitForFinished();

        const QByteArray saved = readFile(path);
        EXPECT_TRUE(saved == versions[0] || saved == versions[1])
            << c.name << ": kill " << kill << " left " << saved.size() << " bytes (versions have "
            << versions[0].size() << " and " << versions[1].size() << ")";
        // A save killed between naming its new file and the rename leaves
        // that file, whole, under a hidden name of its own, which a later
        // save removes once it is a minute old.
        QStringList left = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &hidden : left.filter(QRegularExpression(u"^\\.subject\\.[0-9a-f]{8}\\.part$"_s))) {
            left.removeOne(hidden);
            const QByteArray kept = readFile(folder.filePath(hidden));
            EXPECT_TRUE(kept == versions[0] || kept == versions[1])
                << c.name << ": kill " << kill << " left a cut hidden file of " << kept.size() << " bytes";
        }
        EXPECT_EQ(left.join(u", "_s).toStdString(), "subject") << c.name << ": kill " << kill << " left files behind";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, KilledSaveCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SaveCase> &p) { return std::string(p.param.name); });

} // namespace
