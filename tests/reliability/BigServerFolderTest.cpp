// A server folder that has collected thousands of files over the years:
// earlier versions of the product with their checksum and signature files,
// look-alikes of other products, files in transit, folders and unrelated
// files. A real run lists it, publishes the new release and removes
// exactly the versions its retention gives up.

#include "reliability/ReleaseTree.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// The release is 4.7.0312 and the retention keeps the first two fields:
// every other 4.7 goes, whatever else is there stays.
constexpr int kRetention = 2;

// One kind of name in the folder, made once for each number: "%1" stands
// for a four-digit number from 1000 on (field 3 and 4 of a version: "4.7.1000").
struct NameShape {
    const char *pattern;
    bool removed;
    const char *why;
};

const NameShape kShapes[] = {
    // Earlier versions within the retention, with everything that goes with them.
    {"MyAppSetup-4.7.%1.exe", true, "earlier version of 4.7"},
    {"MyAppSetup-4.7.%1.md5", true, "its MD5 file"},
    {"MyAppSetup-4.7.%1.sha256", true, "its SHA-256 file"},
    {"MyAppSetup-4.7.%1.exe.sig", true, "its signature"},
    {"MyAppSetup-4.7.%1.md5sums", true, "its MD5 list"},
    {"MyAppSetup-4.7.%1.sha256sums", true, "its SHA-256 list"},
    {"MyAppSetup-4.7.%1.sha256sums.sig", true, "the list's signature"},
    // FTP servers differ in case; one product's names do not.
    {"MYAPPSETUP-4.7.%1.EXE", true, "earlier version in capitals"},
    // Versions the retention keeps.
    {"MyAppSetup-4.6.%1.exe", false, "version 4.6"},
    {"MyAppSetup-4.6.%1.md5", false, "MD5 file of 4.6"},
    {"MyAppSetup-4.6.%1.exe.sig", false, "signature of 4.6"},
    {"MyAppSetup-4.70.%1.exe", false, "4.70 is not 4.7"},
    {"MyAppSetup-40.7.%1.exe", false, "40.7 is not 4.7"},
    // Look-alikes.
    {"MyAppSetupPro-4.7.%1.exe", false, "other product, common prefix"},
    {"MyAppSetup-Pro-4.7.%1.exe", false, "other product, the same prefix and a dash"},
    {"MyApp-4.7.%1.exe", false, "shorter product name"},
    {"MyAppSetup-4.7.%1.zip", false, "other extension"},
    {"MyAppSetup-4.7.%1.exe.bak", false, "extension added"},
    {"MyAppSetup-4.7.%1.sig", false, "signature without the setup's extension"},
    {"MyAppSetup-4.7.%1.md5.txt", false, "checksum file with an extension added"},
    {"MyAppSetup-4.7.%1-beta.exe", false, "not a version"},
    {".MyAppSetup-4.7.%1.exe", false, "hidden"},
    {".MyAppSetup-4.7.%1.exe.r%1x.part", false, "in transit"},
    // Unrelated.
    {"readme-%1.txt", false, "unrelated"},
    {"photo%1.jpg", false, "unrelated"},
};
constexpr int kPerShape = 400; // 25 shapes: 10,000 files

// Names that appear once, beside the bulk.
const NameShape kSingles[] = {
    {"MyAppSetup-4.7.exe", true, "4.7 at level 2"},
    {"MyAppSetup-4.7.03.exe", true, "4.7.3 at level 3"},
    {"MyAppSetup-4.7.md5", true, "MD5 file of 4.7 at level 2"},
    {"MyAppSetup-4.exe", false, "4 at level 1 is not within 4.7"},
    {"MyAppSetup-4.7.3.exe", false, "not a version name"},
    {"MyAppSetup-4.7.031.exe", false, "not a version name"},
    {"MyAppSetup-04.7.0100.exe", false, "not a version name"},
    {"MyAppSetup-4.7.exe.part", false, "not a version's file"},
};

// Folders named like earlier versions: never files to delete.
const char *const kFolders[] = {"MyAppSetup-4.7.0100.exe", "MyAppSetup-4.7.0200.md5", "MyAppSetup-4.7.0300"};

struct FolderContents {
    QSet<QString> before;
    QSet<QString> removed;
    QHash<QString, const char *> why; // for the failure messages
};

QString numbered(const char *pattern, int n)
{
    return QString::fromLatin1(pattern).arg(n);
}

FolderContents fillFolder(const FtpTestServer &server)
{
    FolderContents contents;
    const auto add = [&](const QString &name, const NameShape &shape) {
        EXPECT_TRUE(server.putFile(name, name.toUtf8())) << name.toStdString();
        contents.before.insert(name);
        contents.why.insert(name, shape.why);
        if (shape.removed)
            contents.removed.insert(name);
    };
    for (const NameShape &shape : kShapes)
        for (int n = 1000; n < 1000 + kPerShape; ++n)
            add(numbered(shape.pattern, n), shape);
    for (const NameShape &single : kSingles)
        add(QString::fromLatin1(single.pattern), single);
    for (const char *folder : kFolders) {
        EXPECT_TRUE(server.putFile(QString::fromLatin1(folder) + u"/inside.txt"_s, "kept"));
        contents.before.insert(QString::fromLatin1(folder));
    }
    return contents;
}

QSet<QString> folderNow(const QString &path)
{
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return {names.begin(), names.end()};
}

// One failure naming the first few differences: a clean-up gone wrong
// differs in thousands of names.
void expectSameNames(const QSet<QString> &actual, const QSet<QString> &expected, const FolderContents &contents)
{
    const auto why = [&](const QString &name, const char *otherwise) {
        return u" ("_s + QString::fromLatin1(contents.why.value(name, otherwise)) + u')';
    };
    QStringList differences;
    for (const QString &name : expected - actual)
        differences << u"missing: "_s + name + why(name, "release");
    for (const QString &name : actual - expected)
        differences << u"still there: "_s + name + why(name, "new");
    differences.sort();
    EXPECT_TRUE(differences.isEmpty()) << differences.size() << " names differ, among them:\n"
                                       << differences.mid(0, 20).join(u'\n').toStdString();
}

class BigServerFolder : public ReleaseTree, public ::testing::WithParamInterface<FtpServerKind> {};

} // namespace

TEST_P(BigServerFolder, RunRemovesExactlyTheVersionsTheRetentionGivesUp)
{
    FtpTestServer server({.kind = GetParam()});
    RELAYON_REQUIRE_FTP_SERVER(server);
    const FolderContents contents = fillFolder(server);
    ASSERT_FALSE(::testing::Test::HasFailure());
    task.KeepVersion = kRetention;
    publishTo(TaskServerFor(server, 0));

    const ProcessResult r = run();

    ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(server.rootDir(), true);
    const QStringList release{releaseName,         u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                              u"myapp-readme.txt"_s, u"myapp.ver"_s,              u"myapp.loc"_s};
    expectSameNames(folderNow(server.rootDir()),
                    (contents.before - contents.removed) + QSet<QString>(release.begin(), release.end()),
                    contents);
    for (const char *folder : kFolders)
        EXPECT_TRUE(QFileInfo::exists(server.rootDir() + u'/' + QString::fromLatin1(folder) + u"/inside.txt"_s));
}

INSTANTIATE_TEST_SUITE_P(Servers, BigServerFolder, ::testing::Values(FtpServerKind::PyFtpd, FtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<FtpServerKind> &kind) {
                             return std::string(kind.param == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib");
                         });
