#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class SimulationAbilities : public ReleaseTree {
protected:
    QStringList linesWith(const QString &text) const { return logLines().filter(text); }
};

// Probe files anywhere below the folder a server's login starts in.
QStringList probeFilesOf(const FtpTestServer &server)
{
    QStringList found;
    QDirIterator it(QFileInfo(server.rootDir()).path(), {u".relayon-write-probe*"_s}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

// Two targets on one server, one on another whose login folder takes no
// file, and a server that cannot be reached: each is described once, and
// the probe leaves nothing behind.
TEST_F(SimulationAbilities, EachServerIsDescribedOnceInTheLog)
{
    FtpTestServer py;
    RELAYON_REQUIRE_FTP_SERVER(py);
    FtpTestServer vs({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(vs);
    TFtpSettings unreachable = TaskServerFor(py, 2);
    unreachable.FtpPar.Port = 1; // nothing listens there
    task.FtpServers = {TaskServerFor(py, 0), TaskServerFor(vs, 1), unreachable};
    task.FtpTargets = {{{0, u"a"_s}, false}, {{1, QString()}, false}, {{0, u"b"_s}, false}, {{2, QString()}, false},
                       {{2, u"c"_s}, false}};
    saveTask();

    const QString reportFile = root + u"/run.json"_s;
    const ProcessResult r = relayon.run(
        {u"-force"_s, u"-continue"_s, u"-test"_s, u"--probe-write"_s, u"--report="_s + reportFile, taskFile()});
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText()); // the server that cannot be reached

    const QString pyUrl = u"ftp://%1:%2"_s.arg(py.host()).arg(py.port());
    const QString vsUrl = u"ftp://%1:%2"_s.arg(vs.host()).arg(vs.port());
    EXPECT_EQ(linesWith(u"Server "_s + pyUrl + u':').size(), 1) << logText().toStdString();
    EXPECT_EQ(linesWith(u"Server "_s + vsUrl + u':').size(), 1) << logText().toStdString();
    EXPECT_EQ(linesWith(u"Server ftp://127.0.0.1:1: could not be reached"_s).size(), 1) << logText().toStdString();
    EXPECT_EQ(linesWith(u"Login folder writable: yes"_s).size(), 1) << logText().toStdString();
    EXPECT_EQ(linesWith(u"Login folder writable: no"_s).size(), 1) << logText().toStdString();
    EXPECT_EQ(linesWith(u"MLSD: yes"_s).size(), 1) << logText().toStdString();
    EXPECT_EQ(probeFilesOf(py), QStringList());
    EXPECT_EQ(probeFilesOf(vs), QStringList());
    expectSourcesUntouched();

    // The report holds the same, once per server, for programs to read.
    const QJsonArray servers = QJsonDocument::fromJson(ReadFile(reportFile))[u"servers"_s].toArray();
    ASSERT_EQ(servers.size(), 3) << ReadFile(reportFile).toStdString();
    EXPECT_EQ(servers[0][u"server"_s].toString(), pyUrl);
    EXPECT_TRUE(servers[0][u"reached"_s].toBool());
    EXPECT_TRUE(servers[0][u"mlsd"_s].toBool());
    EXPECT_EQ(servers[0][u"loginFolderWritable"_s], QJsonValue(true));
    EXPECT_EQ(servers[1][u"server"_s].toString(), vsUrl);
    EXPECT_EQ(servers[1][u"loginFolderWritable"_s], QJsonValue(false));
    EXPECT_FALSE(servers[2][u"reached"_s].toBool());
    EXPECT_FALSE(servers[2][u"failure"_s].toString().isEmpty());
    EXPECT_TRUE(servers[2][u"mlsd"_s].isNull()) << "unknown, not false";
}
