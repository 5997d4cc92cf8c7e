#include "testsupport/FramedScreen.h"

#include "testsupport/FtpTestServer.h"
#include "testsupport/ScreenChild.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

constexpr char kFramedVariable[] = "RELAYON_FRAMED_SCREEN";
constexpr int kStartTimeoutMs = 15000;

// A child program that is stopped and reaped whatever way the test leaves.
class Background {
public:
    ~Background()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    QProcess &operator*() { return m_process; }
    QProcess *operator->() { return &m_process; }

private:
    QProcess m_process;
};

// Xvfb writes the number of the display it took to the descriptor it is
// given, once it accepts clients: no guessing of a free display, no race.
QString startXServer(Background &server)
{
    server->setProcessChannelMode(QProcess::SeparateChannels);
    server->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1366x768x24"_s, u"-nolisten"_s,
                              u"tcp"_s});
    QByteArray number;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!number.contains('\n') && !deadline.hasExpired() && server->waitForReadyRead(500))
        number += server->readAllStandardOutput();
    return number.contains('\n') ? u":"_s + QString::fromLatin1(number.trimmed()) : QString();
}

// openbox runs its start-up command once it manages the screen.
bool startWindowManager(Background &manager, const QString &display, const QString &readyFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    manager->setProcessEnvironment(env);
    manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager->start(u"openbox"_s, {u"--startup"_s, u"touch "_s + readyFile});
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFileInfo::exists(readyFile) && !deadline.hasExpired() && manager->state() != QProcess::NotRunning)
        QThread::msleep(50);
    return QFileInfo::exists(readyFile);
}

} // namespace

bool UnderWindowManager()
{
    return !qEnvironmentVariableIsEmpty(kFramedVariable);
}

void RunUnderWindowManager(const char *filter)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"openbox"_s).isEmpty()) {
        if (FtpTestServer::mustStart())
            FAIL() << "Xvfb and openbox are needed (make deps installs them)";
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Background server;
    const QString display = startXServer(server);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start: " << server->readAllStandardError().toStdString();
    Background manager;
    ASSERT_TRUE(startWindowManager(manager, display, dir.filePath(u"ready"_s))) << "openbox did not start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, display);
    env.insert(QString::fromLatin1(kFramedVariable), u"1"_s);
    RunChildTest(env, filter, filter);
}

} // namespace relayon::test
