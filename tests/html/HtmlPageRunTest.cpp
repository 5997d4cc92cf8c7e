#include "tasks/TaskFile.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"
#include "testsupport/ToolDigest.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::ReadFile;
using relayon::test::WriteFileOrFail;
using relayon::test::ProcessResult;
using relayon::test::RelayonProcess;
using relayon::test::ToolDigest;

// The relayon executable publishes a release and makes its page from the
// template, with the values of the versioned setup it has just made, and
// uploads the page to its FTP server.
TEST(HtmlPageRun, UnattendedRunMakesThePage)
{
    relayon::test::FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/build"_s));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    WriteFileOrFail(root + u"/build/MyAppSetup.exe"_s, QByteArray(1500000, 'S'));
    const QString templateFile = root + u"/web/download.htt"_s;
    WriteFileOrFail(templateFile, "Download page of MyApp\r\n"
                           "<!-- #var\r\n"
                           "decimal-sep = ,\r\n"
                           "MyApp-vers = 0.9   // last run\r\n"
                           "myapp-date =\r\n"
                           "myapp-setup =\r\n"
                           "myapp-size =\r\n"
                           "myapp-md5 =\r\n"
                           "myapp-sha256 =\r\n"
                           "other-vers = 2.1\r\n"
                           "-->\r\n"
                           "<p>[%myapp-vers] of [%MYAPP-DATE] ([%other-vers])</p>\r\n"
                           "<a href=\"[%myapp-setup]\">[%myapp-size]</a>\r\n"
                           "[%myapp-md5]\r\n"
                           "[%myapp-sha256]\r\n");

    CopyTask task;
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
    task.Prefix = u"myapp"_s;
    task.VersionLevel = 4;
    task.TargetDirs = {{root + u"/out"_s, false}};
    TFtpSettings server;
    server.FtpPar.Host = ftp.host();
    server.FtpPar.Port = ftp.port();
    server.FtpPar.Username = ftp.user();
    server.FtpPar.Password = ftp.password().toUtf8();
    server.FtpPar.Directory = ftp.remoteDir();
    task.FtpServers.push_back(server);
    task.HtmlPages = {{templateFile, TVarField{0, u"www"_s}}};
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, root + u"/myapp.rlt"_s, &error)) << error.toStdString();

    const QDate before = QDate::currentDate();
    const ProcessResult r = RelayonProcess().run({u"-force"_s, u"-continue"_s, root + u"/myapp.rlt"_s});
    const QDate after = QDate::currentDate();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"Processing HTML page: download.html"_s)) << r.out.toStdString();

    const QString release = root + u"/build/MyAppSetup-4.7.0312.exe"_s;
    const QString md5 = ToolDigest(u"md5sum"_s, release);
    const QString sha256 = ToolDigest(u"sha256sum"_s, release);
    ASSERT_EQ(md5.size(), 32);
    const QString page = QString::fromUtf8(ReadFile(root + u"/web/download.html"_s));
    const QString expected = u"<p>4.7.3.12 of %1 (2.1)</p>\r\n"
                             "<a href=\"MyAppSetup-4.7.0312.exe\">1,50 MB</a>\r\n"
                             "%2\r\n"
                             "%3\r\n"_s;
    EXPECT_TRUE(page == expected.arg(before.toString(u"yyyy-MM-dd"), md5, sha256)
                || page == expected.arg(after.toString(u"yyyy-MM-dd"), md5, sha256))
        << page.toStdString();

    const QString updated = QString::fromUtf8(ReadFile(templateFile));
    EXPECT_TRUE(updated.contains(u"\r\nMyApp-vers = 4.7.3.12   // last run\r\n"_s)) << updated.toStdString();
    EXPECT_TRUE(updated.contains(u"\r\nmyapp-sha256 = "_s + sha256 + u"   \r\n"_s)) << updated.toStdString();
    EXPECT_FALSE(QFileInfo::exists(templateFile + u".tmp"_s)) << "a real run replaces the template";
    EXPECT_EQ(ReadFile(ftp.rootDir() + u"/www/download.html"_s), page.toUtf8()) << "the page was uploaded";
}
