// Servers set modification times by MFMT, by the MDTM form for setting
// them, or not at all, and do not always announce which: the client finds
// out on the first file and keeps to what worked.

#include "ftp/ExtFtp.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

struct TimesCase {
    const char *name;
    FtpServerKind kind;
    // Commands the server does not carry out, unlike the hidden ones, which work but are missing
    // from its feature list.
    QStringList disabled;
    QStringList hidden;
    int mfmtSent;     // for two files
    int mdtmSetSent;
    // Whether the files end up with the new time; if not, they must keep the old one.
    bool timesSet;
    bool keptInUtc; // MFMT worked: the server's times are UTC
};

std::ostream &operator<<(std::ostream &os, const TimesCase &c)
{
    return os << c.name;
}

class ServerTimes : public ::testing::TestWithParam<TimesCase> {
protected:
    static void SetUpTestSuite()
    {
        EnsureCoreApp();
    }
};

// The local time zone for the life of the object.
class LocalZone {
public:
    // The C library takes over a changed TZ when tzset is called, so the variable is set first.
    explicit LocalZone(const QByteArray &tz) : m_tz(std::make_unique<EnvironmentVariable>("TZ", tz)) { ::tzset(); }
    ~LocalZone()
    {
        // Restored by hand before tzset. Left to the member's own destructor, which runs after
        // this body, the old value would return too late to be read.
        m_tz.reset();
        ::tzset();
    }

private:
    std::unique_ptr<EnvironmentVariable> m_tz;
};

} // namespace

TEST_P(ServerTimes, FirstFileFindsTheWayAndTheOthersKeepToIt)
{
    const TimesCase c = GetParam();
    // Away from UTC, so that a time read in the wrong zone shows.
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    FtpTestServer server({.kind = c.kind, .disabledCommands = c.disabled, .hiddenCommands = c.hidden});
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QDateTime before(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    ASSERT_TRUE(server.putFile(u"one.exe"_s, "1", before));
    ASSERT_TRUE(server.putFile(u"two.exe"_s, "2", before));

    TExtFtp ftp(QString(), server.pki().caCert(), QString(), QString(), QByteArray());
    TFtpParams par;
    par.Host = server.host();
    par.Port = server.port();
    par.Username = server.user();
    par.Passive = true;
    par.ConnTimeout = par.ResponseTimeOut = 10000;
    ftp.ApplyServerSettings(par);
    ftp.setPassword(server.password().toUtf8());
    QTemporaryDir logDir;
    ftp.setLogname(logDir.filePath(u"FtpLog.txt"_s));
    ftp.setWriteLogFile(true);
    const TFtpStatus connected = ftp.DoConnect(1, true);
    ASSERT_TRUE(connected.ok()) << connected.message.toStdString();
    ASSERT_TRUE(ftp.ChangeToDir(server.remoteDir()).ok());

    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::LocalTime);
    for (const QString &name : {u"one.exe"_s, u"two.exe"_s}) {
        EXPECT_EQ(ftp.SetTimeStamp(name, stamp, false).ok(), c.timesSet) << name.toStdString();
        EXPECT_EQ(QFileInfo(server.rootDir() + u'/' + name).lastModified(), c.timesSet ? stamp : before);
    }
    EXPECT_EQ(ftp.CanSetTimes(), c.timesSet);
    if (c.keptInUtc) {
        // Read back as a run reads times: from the listing.
        ftp.InvalidateListing();
        ASSERT_TRUE(ftp.GetFileList().ok());
        ASSERT_NE(ftp.FileList().find(u"one.exe"_s), nullptr);
        EXPECT_EQ(ftp.FileList().find(u"one.exe"_s)->modifiedGmt, stamp);
    }
    ftp.Disconnect();
    ftp.setWriteLogFile(false);

    const QString log = ReadText(logDir.filePath(u"FtpLog.txt"_s));
    EXPECT_EQ(log.count(QRegularExpression(u": MFMT \\d{14} "_s)), c.mfmtSent) << log.toStdString();
    EXPECT_EQ(log.count(QRegularExpression(u": MDTM \\d{14} "_s)), c.mdtmSetSent) << log.toStdString();
}

// With the MDTM form, MFMT is tried on the first file only and MDTM then serves both: 1 and 2.
// Where neither works, each is tried once and the second file sends nothing: 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTimes,
    ::testing::Values(TimesCase{"mfmt_not_announced", FtpServerKind::PyFtpd, {}, {u"MFMT"_s}, 2, 0, true, true},
                      TimesCase{"mfmt_announced", FtpServerKind::PyFtpd, {}, {}, 2, 0, true, true},
                      TimesCase{"mdtm_form", FtpServerKind::Vsftpd, {}, {}, 1, 2, true, false},
                      TimesCase{"no_way", FtpServerKind::PyFtpd, {u"MFMT"_s}, {}, 1, 1, false, false}),
    [](const ::testing::TestParamInfo<TimesCase> &param) { return std::string(param.param.name); });
