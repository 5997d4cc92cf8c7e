/*
 * Lets a test that needs a secret service run in a second copy of the test program, inside its own
 * D-Bus session. The outer copy prepares a temporary home, starts the session and judges the inner
 * run by its exit code and output. An environment variable marks the inner copy, so that it runs
 * the test body instead of starting yet another session.
 */
#include "testsupport/PrivateKeyring.h"

#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

constexpr char kInSession[] = "RELAYON_TEST_KEYRING_SESSION";
constexpr int kSessionTimeoutMs = 180000;

QProcessEnvironment sessionEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    env.insert(QString::fromLatin1(kInSession), u"1"_s);
    // With these left in, the inner run could talk to the user's own bus or display.
    for (const QString &name : {u"DBUS_SESSION_BUS_ADDRESS"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        env.remove(name);
    return env;
}

} // namespace

bool InPrivateKeyring()
{
    return qEnvironmentVariableIsSet(kInSession);
}

void RunInPrivateKeyring(const char *filter)
{
    const QString session = QStandardPaths::findExecutable(u"dbus-run-session"_s);
    if (session.isEmpty() || QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty()) {
        const std::string why = "dbus-run-session or gnome-keyring-daemon is not installed (make deps)";
        if (FtpTestServer::mustStart())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    // applicationFilePath() below needs the application object.
    EnsureCoreApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.path() + u"/run"_s;
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess p;
    p.setProcessEnvironment(sessionEnvironment(home.path()));
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The shell receives the program's path as $0 and the filter as $1, which spares quoting them;
    // exec runs only if the keyring daemon started.
    p.start(session, {u"--"_s, u"sh"_s, u"-c"_s,
                      u"printf testpw | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
                      " && exec \"$0\" \"$1\""_s,
                      QCoreApplication::applicationFilePath(), u"--gtest_filter="_s + QString::fromLatin1(filter)});
    const bool ended = p.waitForFinished(kSessionTimeoutMs);
    const QString out = QString::fromLocal8Bit(p.readAll());
    ASSERT_TRUE(ended) << "the keyring session did not end\n" << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // An exit code of 0 is not enough, because a skipped test or a filter that matches nothing
    // gives 0 too.
    EXPECT_TRUE(out.contains(u"[  PASSED  ] 1 test"_s)) << out.toStdString();
}

} // namespace relayon::test
