// How long the FTP step waits for a server that takes the connection and
// never greets: the server's connect time-out, and no longer than it takes
// the front end to pass on a Cancel.

#include "engine/PublishingPhase.h"
#include "engine/RemoteTargetStep.h"
#include "engine/RunReporter.h"
#include "testsupport/RecordingHost.h"
#include "testsupport/ScriptedFtpServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// A front end whose user presses Cancel a while after the run starts: the
// press is seen only when the front end is let to handle its events.
class CancellingHost : public RecordingHost {
public:
    explicit CancellingHost(qint64 cancelAfterMs) : m_cancelAfterMs(cancelAfterMs) { clock.start(); }
    void processEvents() override
    {
        if (m_cancelAfterMs >= 0 && !stop && clock.elapsed() >= m_cancelAfterMs) {
            stop = true;
            cancelledAt = clock.elapsed();
        }
    }

    QElapsedTimer clock;
    qint64 cancelledAt = -1;

private:
    qint64 m_cancelAfterMs;
};

struct StepRun {
    bool result = false;
    qint64 elapsedMs = 0;
};

StepRun publishTo(quint16 port, qint32 connTimeoutMs, CancellingHost &host)
{
    TRunReporter reporter(host, true);
    CopyTask task;
    TRemoteTargetStep step(task, true);
    TFtpParams par;
    par.Host = u"127.0.0.1"_s;
    par.Port = port;
    par.Username = u"ann"_s;
    par.Password = "pw";
    par.ConnTimeout = connTimeoutMs;
    const std::unique_ptr<TRemoteTarget> made = MakeRemoteTarget(par, RunTargetHooks(host));
    TRemoteTarget &target = *made;
    TReleaseState state;
    state.releaseFile = u"/nonexistent/Setup-1.0.exe"_s;
    TRemoteStepInput input;
    input.files = ReleaseFilesFor(task, state, false);
    TTargetSink sink(reporter, u"ftp://127.0.0.1"_s);
    StepRun run;
    run.result = step.publish(target, input, sink).reached;
    run.elapsedMs = host.clock.elapsed();
    return run;
}

} // namespace

TEST(FtpStepWaits, ASilentServerIsGivenUpAfterItsConnectTimeOut)
{
    ScriptedFtpServer silent([](ScriptedFtpSession &s) { s.pause(120000); }); // never greets
    ASSERT_TRUE(silent.isListening());
    CancellingHost host(-1);
    const StepRun run = publishTo(silent.port(), 1000, host);
    EXPECT_FALSE(run.result);
    EXPECT_LT(run.elapsedMs, 15000) << "the client's own default would wait a minute";
    EXPECT_TRUE(host.events.contains(u"error box: Connection to FTP server failed: Connection timed out"_s)) << host.events.join(u'\n').toStdString();
}

TEST(FtpStepWaits, CancelEndsTheWaitForTheGreeting)
{
    ScriptedFtpServer silent([](ScriptedFtpSession &s) { s.pause(120000); }); // never greets
    ASSERT_TRUE(silent.isListening());
    constexpr qint64 kCancelAfterMs = 300;
    CancellingHost host(kCancelAfterMs);
    const StepRun run = publishTo(silent.port(), 60000, host);
    ASSERT_GE(host.cancelledAt, 0) << "the front end was never let to handle its events";
    EXPECT_LT(run.elapsedMs - kCancelAfterMs, 1000) << "the front end saw Cancel at " << host.cancelledAt << " ms";
    EXPECT_TRUE(run.result) << "a cancelled step is no failure of the server";
    EXPECT_TRUE(host.events.filter(u"error box"_s).isEmpty()) << host.events.join(u'\n').toStdString();
    EXPECT_EQ(host.events.filter(u"Terminated by user"_s).size(), 1) << host.events.join(u'\n').toStdString();
}
