#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QSet>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Everything below a folder: each file with its size, time and content, and
// each folder, so that a folder made or a file renamed shows as well.
std::string snapshot(const QString &folder, const QSet<QString> &ignored = {})
{
    // Keyed by relative path and sorted by QMap, so two snapshots compare equal whatever order the
    // directory iterator returns.
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Names must match the whole relative path. Ignoring a folder would still record the files
        // below it.
        if (ignored.contains(name))
            continue;
        if (info.isDir()) {
            // A folder's time is left out on purpose: creating the ignored log or lock changes the
            // time of the tasks folder, and that must not count as a difference.
            entries.insert(name, u"folder"_s);
            continue;
        }
        QFile file(info.filePath());
        // A file that cannot be opened still gets an entry with its size and time, so its removal
        // or replacement does not go unnoticed.
        const QByteArray hash = file.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
            : QByteArray("unreadable");
        entries.insert(name, QString::number(info.size()) + u' '
                                 + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' '
                                 + QString::fromLatin1(hash));
    }
    QString text;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        text += entry.key() + u": "_s + entry.value() + u'\n';
    return text.toStdString();
}

class Simulation : public ReleaseTree {};

} // namespace

TEST_F(Simulation, ChangesNothingAndListsTheNamesOfTheRealRun)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"MyAppSetup-4.6.0000.exe"_s, "an earlier version"));
    WriteFileOrFail(root + u"/out/existing/MyAppSetup-4.6.0000.exe"_s, "an earlier version");
    WriteFileOrFail(root + u"/web/download.htt"_s, "<p>Download</p>\r\n");
    task.TargetDirs = {{root + u"/out/existing"_s, true}, {root + u"/out/new/sub"_s, false}};
    publishTo(TaskServerFor(server, 0));
    task.FtpTargets.push_back({{0, u"new/sub"_s}, false});
    task.HtmlPages = {{root + u"/web/download.htt"_s, {0, QString()}}};
    saveTask();

    // The log is the run's own record.
    const QSet<QString> runRecord{u"tasks/myapp.log"_s};
    const std::string treeBefore = snapshot(root, runRecord);
    const std::string serverBefore = snapshot(server.rootDir());

    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, u"-test"_s, taskFile()});
    ASSERT_EQ(r.exitCode, 0) << describe(r, logText());

    EXPECT_EQ(snapshot(root, runRecord), treeBefore);
    EXPECT_EQ(snapshot(server.rootDir()), serverBefore) << describe(r, logText());

    // The names the real run would write, on every target.
    const QStringList common{releaseName, u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                             u"myapp-readme.txt"_s};
    QMap<QString, QStringList> named;
    const QList<LoggedFile> files = loggedFiles(false) + loggedFiles(true);
    for (const LoggedFile &file : files)
        named[file.target].append(file.name);
    for (QStringList &names : named)
        names.sort();
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    const QStringList withVersionFiles = common + QStringList{u"myapp.ver"_s, u"myapp.loc"_s};
    const auto text = [](const QStringList &names) { return names.join(u' ').toStdString(); };
    EXPECT_EQ(text(named.value(root + u"/out/existing/"_s)), text(sorted(withVersionFiles)));
    EXPECT_EQ(text(named.value(root + u"/out/new/sub/"_s)), text(sorted(common)));
    EXPECT_EQ(text(named.value(server.remoteDir())), text(sorted(withVersionFiles + QStringList{u"download.html"_s})));
    EXPECT_EQ(text(named.value(server.remoteDir() + u"/new/sub"_s)), text(sorted(common)));

    const QString log = logText();
    EXPECT_TRUE(log.contains(u"Folder would be created: "_s + root + u"/out/new/sub/"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Folder would be created: "_s + server.remoteDir() + u"/new/sub"_s));
    EXPECT_FALSE(log.contains(u"MyAppSetup.md5"_s));

    // Checksums and the page go to a preview folder that the log names.
    const QString preview = relayon.home() + u"/.cache/relayon/preview/myapp/"_s;
    EXPECT_TRUE(log.contains(u"Preview folder: "_s + preview)) << log.toStdString();
    EXPECT_EQ(ReadFile(preview + u"MyAppSetup-4.7.0312.md5"_s).toStdString(),
              QByteArray(QCryptographicHash::hash(setupBytes(), QCryptographicHash::Md5).toHex() + "\r\n").toStdString());
    EXPECT_TRUE(QFileInfo::exists(preview + u"download.html"_s));

    EXPECT_TRUE(r.out.contains(u"Simulation: "_s + QString::number(files.size()) + u" file(s) would be copied"_s))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(u" file(s) copied"_s));
}

// The checksum lists of a simulation go to the preview folder with the
// other written files and name the files as the real run would.
TEST_F(Simulation, ChecksumListsGoToThePreviewFolder)
{
    task.CreateChecksumList = true;
    task.TargetDirs = {{root + u"/out"_s, false}};
    saveTask();
    // The log is the run's own record.
    const QSet<QString> runRecord{u"tasks/myapp.log"_s};
    const std::string treeBefore = snapshot(root, runRecord);

    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, u"-test"_s, taskFile()});
    ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
    EXPECT_EQ(snapshot(root, runRecord), treeBefore);

    const QString preview = relayon.home() + u"/.cache/relayon/preview/myapp/"_s;
    const auto line = [](QCryptographicHash::Algorithm a, const QByteArray &bytes, const char *name) -> QByteArray {
        return QCryptographicHash::hash(bytes, a).toHex() + "  " + name + '\n';
    };
    for (const auto a : {QCryptographicHash::Sha256, QCryptographicHash::Md5}) {
        const QString list = preview + (a == QCryptographicHash::Md5 ? u"MyAppSetup-4.7.0312.md5sums"_s
                                                                       : u"MyAppSetup-4.7.0312.sha256sums"_s);
        EXPECT_EQ(ReadFile(list), line(a, setupBytes(), "MyAppSetup-4.7.0312.exe")
                                     + line(a, "read me", "myapp-readme.txt"));
    }
    QStringList named;
    for (const LoggedFile &file : loggedFiles(false))
        named << file.name;
    EXPECT_TRUE(named.contains(u"MyAppSetup-4.7.0312.sha256sums"_s) && named.contains(u"MyAppSetup-4.7.0312.md5sums"_s))
        << named.join(u' ').toStdString();
}
