// A user who publishes all day from one window: one process runs release
// after release, each a new version, while the network breaks at random.
// Every run must tell the truth about what arrived, and the process must
// not collect descriptors, threads or memory from one run to the next.

#include "engine/PublishingPhase.h"
#include "engine/ReleaseFiles.h"
#include "engine/ReleaseRun.h"
#include "base/CommLog.h"
#include "platform/VersionInfo.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/RecordingHost.h"
#include "testsupport/SshTestServer.h"
#include "testsupport/TestFiles.h"
#include "testsupport/TestPki.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#if defined(__SANITIZE_ADDRESS__)
#define RELAYON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELAYON_ADDRESS_SANITIZER 1
#endif
#endif

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr qint64 kSetupSize = 1024 * 1024;
constexpr qint64 kRssSlackKiB = 10 * 1024;
// The series is measured after this run, once every cache has its size.
constexpr int kSettledRun = 10;

int seriesLength()
{
    return qEnvironmentVariableIntValue("RELAYON_SOAK") == 1 ? 300 : 20;
}

// What the process holds, from /proc.
struct TProcessUsage {
    qsizetype descriptors = 0;
    qsizetype threads = 0;
    qint64 rssKiB = 0;
    qsizetype appObjects = 0; // below the application object, which lives as long as the window
};

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(u"^VmRSS:\\s+(\\d+) kB$"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TProcessUsage processUsage()
{
    const QDir::Filters entries = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    return {QDir(u"/proc/self/fd"_s).entryList(entries).size(), QDir(u"/proc/self/task"_s).entryList(entries).size(),
            residentKiB(), QCoreApplication::instance()->findChildren<QObject *>().size()};
}

std::string describe(const char *when, const TProcessUsage &u)
{
    return std::string(when) + ": " + std::to_string(u.descriptors) + " descriptors, " + std::to_string(u.threads)
        + " threads, " + std::to_string(u.rssKiB) + " KiB resident, " + std::to_string(u.appObjects)
        + " objects below the application";
}

// The file version of the fixture's exe is the UTF-16 text "4.7.3.12";
// run `n` gets "4.7.R.BB" of the same length, a higher version each time.
QByteArray exeWithVersion(const QByteArray &exe, int n, QString *version)
{
    *version = u"4.7.%1.%2"_s.arg(1 + n / 90).arg(10 + n % 90);
    const QByteArray from = QByteArray::fromRawData(reinterpret_cast<const char *>(u"4.7.3.12"), 16);
    const qsizetype at = exe.indexOf(from);
    if (at < 0)
        return {};
    QByteArray patched = exe;
    patched.replace(at, from.size(), QByteArray(reinterpret_cast<const char *>(version->utf16()), 16));
    return patched;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The faults a run meets, drawn from a generator with a fixed seed. The
// read time-out of the task's server is short, so that a reply held back
// past it costs seconds, not a minute.
constexpr int kReadTimeoutMs = 2000;

const std::string kNoFault = "no fault";

struct TFault {
    std::string name;
    FaultProxyOptions proxy;
    // The user presses Cancel once this many bytes of the setup went.
    qint64 cancelAfter = -1;
};

// An SSH connection is one stream the proxy does not read: it can only be
// cut (once, or for good).
TFault drawStreamFault(QRandomGenerator &gen, quint16 serverPort)
{
    FaultProxyOptions o{.targetPort = serverPort, .stream = true};
    const qint64 after = gen.bounded(int(kSetupSize));
    switch (gen.bounded(5)) {
    case 0:
    case 1:
        return {kNoFault, o};
    case 2:
        o.cut = ProxyCut::Data;
        o.afterDataBytes = after;
        return {"connection cut", o};
    case 3:
        return {"cancelled by the user", o, after};
    default:
        o.cut = ProxyCut::Data;
        o.afterDataBytes = after;
        o.vanishAfterCut = true;
        return {"server gone", o};
    }
}

TFault drawFault(QRandomGenerator &gen, quint16 serverPort)
{
    FaultProxyOptions o{.targetPort = serverPort};
    // Uploads in order: the setup, its two checksums, the additional file,
    // the version files, the page.
    const int upload = 1 + int(gen.bounded(6));
    const qint64 after = upload == 1 ? qint64(gen.bounded(int(kSetupSize))) : qint64(gen.bounded(4));
    switch (gen.bounded(8)) {
    case 0:
    case 1:
        return {kNoFault, o};
    case 2:
        o.cut = ProxyCut::Control;
        o.cutUpload = upload;
        o.afterDataBytes = after;
        return {"control cut in upload " + std::to_string(upload), o};
    case 3:
        o.cut = ProxyCut::Data;
        o.cutUpload = upload;
        o.afterDataBytes = after;
        o.cutWithFin = gen.bounded(2) == 1;
        return {std::string("data ") + (o.cutWithFin ? "closed" : "reset") + " in upload " + std::to_string(upload),
                o};
    case 4:
        o.delayReplyMatching = u"^150 "_s;
        o.delaySeconds = 0.5;
        return {"reply late", o};
    case 5:
        o.delayReplyMatching = u"^2[25]0 "_s;
        o.delaySeconds = kReadTimeoutMs / 1000.0 + 1;
        return {"reply past the read time-out", o};
    case 6:
        return {"cancelled by the user", o, qint64(gen.bounded(int(kSetupSize)))};
    default:
        o.cut = ProxyCut::Both;
        o.cutUpload = upload;
        o.afterDataBytes = after;
        o.vanishAfterCut = true;
        return {"server gone in upload " + std::to_string(upload), o};
    }
}

// The upload thread reports to the run's thread, which must keep handling
// events while it waits, as the window does. Cancel comes as the window's
// button brings it: the run sees the host stopped.
class EventHost : public RecordingHost {
public:
    void processEvents() override { QCoreApplication::processEvents(); }
    void setProgress(qint64 done, qint64 total) override
    {
        RecordingHost::setProgress(done, total);
        if (cancelAfter >= 0 && done >= cancelAfter && !stop) {
            stop = true;
            if (onCancel)
                onCancel();
        }
    }

    qint64 cancelAfter = -1;
    std::function<void()> onCancel;
};

enum class TFaults { Ftp, Stream, None };

// The proxy reads the replies to put its faults in, which it cannot do on
// an encrypted connection: the FTPS series has the runs without faults,
// and finds what the TLS layer would keep from one run to the next.
struct TSeriesServer {
    const char *name;
    bool sftp;
    FtpServerKind kind;
    FtpServerTls tls;
    TFaults faults;
    quint32 seed;
};

// The task's server for `ssh`, logging in by key, its host key pinned.
TFtpSettings SftpServerFor(const SshTestServer &ssh, quint16 port)
{
    TFtpSettings s;
    s.FtpPar.Protocol = TServerProtocol::Sftp;
    s.FtpPar.Host = ssh.host();
    s.FtpPar.Port = port;
    s.FtpPar.Username = ssh.user();
    s.FtpPar.Directory = ssh.dataDir() + u"/pub"_s;
    s.FtpPar.SshAuth = TSshAuth::KeyFile;
    s.FtpPar.KeyFile = ssh.clientKeyPath();
    s.FtpPar.HostKey = ssh.hostKeyFingerprint();
    return s;
}

void PrintTo(const TSeriesServer &server, std::ostream *os)
{
    *os << server.name;
}

// The server of a series, whichever protocol it speaks: the folder the
// release goes to, on the disk, and the task's server that reaches it on
// a loopback port (its own, or a proxy's).
struct TSeriesTarget {
    QString folder;
    quint16 port = 0;
    std::function<TFtpSettings(quint16 port)> settings;
};

class LongSeries : public ::testing::TestWithParam<TSeriesServer> {
protected:
    void SetUp() override
    {
        EnsureCoreApp();
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        m_exe = fileBytes(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"));
        QByteArray setup(kSetupSize, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(setup.data()), setup.size() / 4);
        m_setup = setup;
        ASSERT_TRUE(WriteFile(root + u"/build/MyAppSetup.exe"_s, m_setup));
        ASSERT_TRUE(WriteFile(root + u"/docs/readme.txt"_s, "read me"));
        ASSERT_TRUE(WriteFile(root + u"/web/myapp.ver"_s, "0\r\n"));
        ASSERT_TRUE(WriteFile(root + u"/web/myapp.loc"_s, "https://example.org/\r\n"));
        ASSERT_TRUE(WriteFile(root + u"/web/page.htt"_s, "<!-- #var\r\nmyapp-vers =\r\n-->\r\n[%myapp-vers]\r\n"));
        QDir().mkpath(root + u"/tasks"_s);
        QDir().mkpath(root + u"/mirror"_s);

        task.TaskName = root + u"/tasks/myapp.rlt"_s;
        task.VersionFile = root + u"/build/App.exe"_s;
        task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
        task.Prefix = u"myapp"_s;
        task.KeepVersion = 0;
        task.CreateMd5 = true;
        task.VersionInfoFile = root + u"/web/myapp"_s;
        task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}};
        task.TargetDirs = {{root + u"/mirror"_s, true}};
        task.HtmlPages = {{root + u"/web/page.htt"_s, {0, QString()}}};
        task.FtpTargets = {{{0, QString()}, true}};
        // The window's communication log and certificates, kept for every run.
        m_commLog = std::make_unique<TCommLog>();
        m_commLog->setFileName(root + u"/ftp.log"_s);
        m_publishing.certificates.rootCertFile = TestPki::shared().caCert();
        m_publishing.commLog = m_commLog.get();
    }

    // One release, version `n`, through `proxy` (none: straight to the
    // server), as the window runs it: a fresh host, the window's client.
    struct TOutcome {
        bool finished = false;
        bool failed = false;
        bool cancelled = false;
        QString version;
        QStringList failures;
    };
    TOutcome publish(const TSeriesTarget &target, int n, const FaultProxy *proxy, qint64 cancelAfter = -1)
    {
        TOutcome outcome;
        const QByteArray exe = exeWithVersion(m_exe, n, &outcome.version);
        // As the window does when the user picks the new build.
        if (exe.isEmpty() || !WriteFile(task.VersionFile, exe)
            || !platform::ReadFileVersion(task.VersionFile, task.Version))
            return outcome;
        TFtpSettings settings = target.settings(proxy ? proxy->port() : target.port);
        settings.FtpPar.ResponseTimeOut = kReadTimeoutMs;
        settings.FtpPar.ConnTimeout = 5000;
        settings.FtpPar.WriteLog = true;
        task.FtpServers = {settings};
        EventHost host;
        host.cancelAfter = cancelAfter;
        TRunOptions options;
        options.waitPrompt = false;
        TReleaseRun run(task, host, options);
        run.setPublishingPhase([this](TReleaseRun &r) { RunPublishingPhase(r, m_publishing); });
        outcome.finished = run.RunTask();
        outcome.failed = run.errorReported();
        outcome.cancelled = run.cancelled();
        outcome.failures = run.failures();
        return outcome;
    }

    // The setup of version "4.7.R.BB" is "MyAppSetup-4.7.0RBB.exe".
    static QString releaseName(const QString &version, const QString &ext)
    {
        const QStringList parts = version.split(u'.');
        return u"MyAppSetup-%1.%2.%3%4.%5"_s.arg(parts[0], parts[1], parts[2].rightJustified(2, u'0'),
                                                  parts[3].rightJustified(2, u'0'), ext);
    }

    // What is under a final name on the server is whole, whatever the run
    // said; a run that says it succeeded published everything and removed
    // the versions before it.
    void expectHonest(const TSeriesTarget &target, const TOutcome &outcome)
    {
        const QString &dir = target.folder;
        const QString setupName = releaseName(outcome.version, u"exe"_s);
        const QStringList finalNames = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : finalNames) {
            if (IsTemporaryName(name))
                continue;
            if (name.startsWith(u"MyAppSetup-"_s) && name.endsWith(u".exe"_s)) {
                EXPECT_TRUE(fileBytes(dir + u'/' + name) == m_setup) << name.toStdString() << " is not whole";
            }
        }
        if (QFileInfo::exists(dir + u"/myapp.ver"_s)) {
            const QString announced = QString::fromLatin1(fileBytes(dir + u"/myapp.ver"_s)).trimmed();
            EXPECT_TRUE(announced == u"0"_s
                        || QFileInfo::exists(dir + u'/' + releaseName(announced, u"exe"_s)))
                << "the version file announces " << announced.toStdString() << ", which is not there";
        }
        if (outcome.failed) {
            EXPECT_TRUE(outcome.cancelled || !outcome.failures.isEmpty()) << "a failed run says why";
            return;
        }
        EXPECT_TRUE(fileBytes(dir + u'/' + setupName) == m_setup) << setupName.toStdString();
        EXPECT_TRUE(fileBytes(root + u"/mirror/"_s + setupName) == m_setup) << setupName.toStdString();
        EXPECT_EQ(fileBytes(dir + u"/myapp.ver"_s), fileBytes(root + u"/web/myapp.ver"_s));
        EXPECT_EQ(QString::fromLatin1(fileBytes(dir + u"/myapp.ver"_s)).trimmed(), outcome.version);
        EXPECT_TRUE(QFileInfo::exists(dir + u'/' + releaseName(outcome.version, u"md5"_s)));
        EXPECT_TRUE(fileBytes(dir + u"/page.html"_s).contains(outcome.version.toLatin1()));
        const QStringList setups = QDir(dir).entryList({u"MyAppSetup-*.exe"_s}, QDir::Files);
        EXPECT_EQ(setups, QStringList{setupName}) << "the earlier versions are removed";
    }

    QTemporaryDir m_dir;
    QString root;
    CopyTask task;
    std::unique_ptr<TCommLog> m_commLog;
    TPublishingSetup m_publishing;
    QByteArray m_exe;
    QByteArray m_setup;
};

} // namespace

TEST_P(LongSeries, ManyReleasesInOneProcessStayHonestAndHoldNothingBack)
{
    const TSeriesServer &kind = GetParam();
    std::optional<FtpTestServer> ftpServer;
    std::optional<SshTestServer> sshServer;
    TSeriesTarget target;
    if (kind.sftp) {
        const SshTestServer &ssh = sshServer.emplace();
        RELAYON_REQUIRE_SSH_SERVER(ssh);
        target = {ssh.dataDir() + u"/pub"_s, ssh.port(), [&ssh](quint16 port) { return SftpServerFor(ssh, port); }};
    } else {
        const FtpTestServer &ftp = ftpServer.emplace(FtpServerOptions{.kind = kind.kind, .tls = kind.tls});
        RELAYON_REQUIRE_FTP_SERVER(ftp);
        target = {ftp.rootDir(), ftp.port(), [&ftp](quint16 port) { return TaskServerFor(ftp, 0, {}, port); }};
    }
    // The first run makes what belongs to the process rather than to a run
    // (worker threads Qt starts once and keeps, such as a host lookup pool,
    // the TLS library's tables, the communication log kept open): the
    // counts after it are the ones every later run must return to.
    const TOutcome warmUp = publish(target, 0, nullptr);
    ASSERT_TRUE(warmUp.finished && !warmUp.failed) << warmUp.failures.join(u'\n').toStdString();
    const TProcessUsage start = processUsage();

    QRandomGenerator gen(kind.seed);
    const int runs = seriesLength();
    TProcessUsage settled = start;
    int failedRuns = 0;
    for (int n = 1; n <= runs; ++n) {
        const TFault fault = kind.faults == TFaults::Ftp      ? drawFault(gen, target.port)
                             : kind.faults == TFaults::Stream ? drawStreamFault(gen, target.port)
                                                              : TFault{kNoFault, {}};
        SCOPED_TRACE("run " + std::to_string(n) + ": " + fault.name);
        {
            std::optional<FaultProxy> proxy;
            if (kind.faults != TFaults::None) {
                proxy.emplace(fault.proxy);
                RELAYON_REQUIRE_PROXY(*proxy);
            }
            const TOutcome outcome = publish(target, n, proxy ? &*proxy : nullptr, fault.cancelAfter);
            ASSERT_TRUE(outcome.finished) << outcome.failures.join(u'\n').toStdString();
            failedRuns += outcome.failed ? 1 : 0;
            expectHonest(target, outcome);
            if (fault.name == kNoFault) {
                EXPECT_FALSE(outcome.failed) << outcome.failures.join(u'\n').toStdString();
            }
        }
        if (n == kSettledRun)
            settled = processUsage();
    }
    // The server is back to normal: the release after the series arrives.
    const TOutcome last = publish(target, runs + 1, nullptr);
    EXPECT_FALSE(last.failed) << last.failures.join(u'\n').toStdString();
    expectHonest(target, last);

    const TProcessUsage end = processUsage();
    std::printf("%s, %d runs (%d failed): %s; %s; %s\n", kind.name, runs, failedRuns,
                describe("start", start).c_str(), describe("after run 10", settled).c_str(),
                describe("end", end).c_str());
    EXPECT_EQ(end.descriptors, start.descriptors) << describe("start", start) << "\n" << describe("end", end);
    // A thread Qt keeps in a pool may have ended since, never one more.
    EXPECT_LE(end.threads, start.threads) << describe("start", start) << "\n" << describe("end", end);
    EXPECT_EQ(end.appObjects, start.appObjects) << describe("start", start) << "\n" << describe("end", end);
#if !defined(RELAYON_ADDRESS_SANITIZER)
    // Under AddressSanitizer freed memory stays in quarantine, so the
    // resident size says nothing about leaks there (LeakSanitizer does).
    EXPECT_LE(end.rssKiB, settled.rssKiB + kRssSlackKiB)
        << describe("after run 10", settled) << "\n" << describe("end", end);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LongSeries,
    ::testing::Values(
        TSeriesServer{"pyftpdlib", false, FtpServerKind::PyFtpd, FtpServerTls::None, TFaults::Ftp, 815},
        TSeriesServer{"vsftpd", false, FtpServerKind::Vsftpd, FtpServerTls::None, TFaults::Ftp, 4711},
        TSeriesServer{"pyftpdlib_ftps", false, FtpServerKind::PyFtpd, FtpServerTls::Explicit, TFaults::None, 0},
        TSeriesServer{"sshd_sftp", true, FtpServerKind::PyFtpd, FtpServerTls::None, TFaults::Stream, 2026}),
    [](const ::testing::TestParamInfo<TSeriesServer> &server) { return std::string(server.param.name); });
