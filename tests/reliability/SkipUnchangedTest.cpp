// --skip-unchanged: a run of a release that is out already sends only what
// changed. A target's file counts as unchanged only when its size and a
// digest agree: the server's own digest on FTP, the content in a folder.

#include "engine/ReleaseFiles.h"
#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class SkipUnchanged : public ReleaseTree {
protected:
    QString reportFile() const { return root + u"/run.json"_s; }

    ProcessResult runSkipping()
    {
        return run({u"--skip-unchanged"_s, u"--report="_s + reportFile()});
    }

    // The status the report gives each file of each target: target kind
    // and file name -> "ok", "unchanged" or "failed".
    QHash<QString, QString> reportedStatus() const
    {
        QHash<QString, QString> status;
        const QJsonObject report = QJsonDocument::fromJson(ReadFile(reportFile())).object();
        for (const QJsonValue &target : report[u"targets"_s].toArray())
            for (const QJsonValue &file : target[u"files"_s].toArray())
                status.insert(target[u"kind"_s].toString() + u':' + file[u"name"_s].toString(),
                              file[u"status"_s].toString());
        return status;
    }

    // The files the server received: the targets of its STOR commands.
    static QStringList stored(const FtpTestServer &server)
    {
        static const QRegularExpression stor(u"<- STOR ([^\\s\"]+)"_s);
        QStringList names;
        for (auto it = stor.globalMatch(server.log()); it.hasNext();) {
            const QString name = it.next().captured(1);
            names << (TransferTarget(name).isEmpty() ? name : TransferTarget(name));
        }
        return names;
    }

    static QHash<QString, quint64> inodes(const QString &folder)
    {
        QHash<QString, quint64> result;
        for (const QString &name : FilesBelow(folder)) {
            struct stat st {};
            if (::stat(QFile::encodeName(folder + u'/' + name).constData(), &st) == 0)
                result.insert(name, quint64(st.st_ino));
        }
        return result;
    }

    static QStringList releaseFiles()
    {
        return {u"MyAppSetup-4.7.0312.exe"_s, u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                u"myapp-readme.txt"_s, u"myapp.ver"_s, u"myapp.loc"_s};
    }
};

} // namespace

// The second run of a complete release sends nothing to an FTP server that
// computes digests nor to a folder, yet still removes an earlier version
// that turned up meanwhile; the report lists every file as unchanged, and
// the console and the log say so. A file changed with its size kept is
// sent: a size is no proof.
TEST_F(SkipUnchanged, ARunAgainSendsOnlyWhatChanged)
{
    FtpTestServer server({.digestCommands = {u"HASH"_s}});
    RELAYON_REQUIRE_FTP_SERVER(server);
    publishTo(TaskServerFor(server, 0));
    const QString site = root + u"/site"_s;
    task.TargetDirs = {{site, true}};

    const ProcessResult first = runSkipping();
    ASSERT_EQ(first.exitCode, 0) << describe(first, logText());
    expectReleaseComplete(site, true);
    expectReleaseComplete(server.rootDir(), true);
    const qsizetype sentFirst = stored(server).size();
    EXPECT_EQ(sentFirst, releaseFiles().size()) << server.log().toStdString();
    const QHash<QString, quint64> inodesFirst = inodes(site);

    const QString earlier = u"MyAppSetup-4.6.0100.exe"_s;
    ASSERT_TRUE(server.putFile(earlier, "an earlier release"));
    WriteFileOrFail(site + u'/' + earlier, "an earlier release");
    const ProcessResult second = runSkipping();
    EXPECT_EQ(second.exitCode, 0) << describe(second, logText());
    EXPECT_EQ(stored(server).mid(sentFirst), QStringList()) << server.log().toStdString();
    EXPECT_EQ(inodes(site), inodesFirst) << "a folder's file was written again";
    const QHash<QString, QString> status = reportedStatus();
    for (const QString &kind : {u"folder"_s, u"ftp"_s})
        for (const QString &name : releaseFiles())
            EXPECT_EQ(status.value(kind + u':' + name), u"unchanged"_s) << kind.toStdString() << ' ' << name.toStdString();
    const QString line = u"Unchanged, not sent again: "_s + releaseName + u" (SHA-256)"_s;
    EXPECT_EQ(second.out.count(line), 2) << second.out.toStdString();
    EXPECT_EQ(logText().count(line), 2) << logText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(site + u'/' + earlier));
    EXPECT_FALSE(QFileInfo::exists(server.rootDir() + u'/' + earlier));
    expectReleaseComplete(site, true);
    expectReleaseComplete(server.rootDir(), true);

    WriteFileOrFail(root + u"/docs/readme.txt"_s, "READ ME");
    const ProcessResult third = runSkipping();
    EXPECT_EQ(third.exitCode, 0) << describe(third, logText());
    EXPECT_EQ(stored(server).mid(sentFirst), QStringList{u"myapp-readme.txt"_s}) << server.log().toStdString();
    const QHash<QString, QString> after = reportedStatus();
    for (const QString &kind : {u"folder"_s, u"ftp"_s}) {
        EXPECT_EQ(after.value(kind + u":myapp-readme.txt"_s), u"ok"_s);
        EXPECT_EQ(after.value(kind + u':' + releaseName), u"unchanged"_s);
    }
    EXPECT_EQ(ReadFile(site + u"/myapp-readme.txt"_s), QByteArray("READ ME"));
    EXPECT_EQ(ReadFile(server.rootDir() + u"/myapp-readme.txt"_s), QByteArray("READ ME"));
}

// Where the server cannot tell by a digest that tells builds apart (none,
// or CRC-32 alone), every file is sent again and the log says why; MD5 or
// SHA-1 prove it as SHA-256 does.
TEST_F(SkipUnchanged, AServerWithoutADigestGetsEveryFileAgain)
{
    const struct {
        const char *what;
        QStringList commands;
        bool proves;
    } rows[] = {
        {"no digest", {}, false},
        {"CRC-32 alone", {u"XCRC"_s}, false},
        {"MD5", {u"XMD5"_s}, true},
        {"SHA-1", {u"XSHA1"_s}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        FtpTestServer server({.digestCommands = row.commands});
        RELAYON_REQUIRE_FTP_SERVER(server);
        publishTo(TaskServerFor(server, 0));
        for (int i = 0; i < 2; ++i) {
            const ProcessResult r = runSkipping();
            ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
        }
        expectReleaseComplete(server.rootDir(), true);
        const QStringList stores = stored(server);
        EXPECT_EQ(stores.count(releaseName), row.proves ? 1 : 2) << server.log().toStdString();
        EXPECT_EQ(reportedStatus().value(u"ftp:"_s + releaseName), row.proves ? u"unchanged"_s : u"ok"_s);
        EXPECT_EQ(logText().contains(u"The server computes no digest of its files: files of the same size are sent again"_s),
                  !row.proves)
            << logText().toStdString();
    }
}
