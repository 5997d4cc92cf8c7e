#include "base/ProcessRunner.h"
#include "testsupport/ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using relayon::RunProcess;

TEST(ProcessRunner, ResultCodesOutputAndWorkingFolder)
{
    QTemporaryDir dir;
    QStringList out;
    int idles = 0;
    // The sleep keeps the child alive long enough for the idle callback to be called at least
    // once.
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"pwd; echo to-stderr >&2; sleep 0.3"_s}, dir.path(), out,
                         [&] { ++idles; }),
              0u);
    EXPECT_EQ(out, (QStringList{dir.path(), u"to-stderr"_s}));
    EXPECT_GE(idles, 1) << "the user interface is served while waiting";

    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"echo failing; exit 3"_s}, {}, out), relayon::kProcessExitFlag + 3);
    EXPECT_EQ(out, QStringList{u"failing"_s});
    // The shell kills itself, so there is no exit code to pass on and 255 stands in for it.
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"kill -9 $$"_s}, {}, out), relayon::kProcessExitFlag + 255)
        << "a child killed by a signal is a failure";
    // A failed start gives the bare errno value, without the flag that marks a child's own exit
    // code.
    EXPECT_EQ(RunProcess(u"no-such-program-relayon"_s, {}, {}, out), quint32(ENOENT));
}

TEST(ProcessRunner, ArgumentsWithBlanksArriveWholeAndLargeOutputDoesNotBlock)
{
    QStringList out;
    // printf repeats its format for the second argument, so two lines show that neither was split
    // or lost its quote.
    EXPECT_EQ(RunProcess(u"printf"_s, {u"[%s]\\n"_s, u"key with blanks"_s, u"a\"b"_s}, {}, out), 0u);
    EXPECT_EQ(out, (QStringList{u"[key with blanks]"_s, u"[a\"b]"_s}));
    // A million bytes exceed a pipe's buffer: the child would hang unless its output is read while
    // it runs.
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"head -c 1000000 /dev/zero | tr '\\0' 'x'; echo"_s}, {}, out), 0u);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].size(), 1000000);
}

TEST(ProcessRunner, InputDeadlineAndStop)
{
    QStringList out;
    relayon::TProcessOptions options;
    options.input = "secret line\n";
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"read line; echo \"got:$line\""_s}, {}, out, options), 0u);
    EXPECT_EQ(out, QStringList{u"got:secret line"_s});
    // Without input the child reads the end at once instead of waiting.
    EXPECT_EQ(RunProcess(u"cat"_s, {}, {}, out, relayon::TProcessOptions{}), 0u);

    options = {};
    options.deadlineMs = 300;
    EXPECT_EQ(RunProcess(u"sleep"_s, {u"60"_s}, {}, out, options), relayon::kProcessTimedOut);
    options = {};
    int polls = 0;
    // The third poll asks for the stop, long before the sleep would end.
    options.stop = [&polls] { return ++polls >= 3; };
    EXPECT_EQ(RunProcess(u"sleep"_s, {u"60"_s}, {}, out, options), relayon::kProcessStopped);
}

// The secrets the program takes from its environment stay with it: gpg (and
// the agent it starts) would keep them readable for as long as it lives.
// Everything else reaches the child.
TEST(ProcessRunner, TheProgramsOwnSecretsNeverReachAChild)
{
    using relayon::test::EnvironmentVariable;
    const struct {
        const char *name;
        bool reaches;
    } variables[] = {
        {"RELAYON_PASSWORD_FTP_EXAMPLE_COM", false}, {"RELAYON_PASSPHRASE_SFTP_EXAMPLE_COM", false},
        {"RELAYON_PROXY_PASSWORD_PROXY", false},     {"RELAYON_GPG_PASSPHRASE", false},
        {"RELAYON_CIPHER_KEY", false},               {"RELAYON_EXPECT_VERSION", true},
        {"RELAYON_GPG_PASSPHRASE_NOTE", true},       {"GNUPGHOME", true},
    };
    std::vector<std::unique_ptr<EnvironmentVariable>> set;
    for (const auto &v : variables)
        set.push_back(std::make_unique<EnvironmentVariable>(v.name, "value-of-" + QByteArray(v.name)));
    QStringList out;
    ASSERT_EQ(RunProcess(u"env"_s, {}, {}, out), 0u);
    for (const auto &v : variables) {
        const QString entry = QLatin1String(v.name) + u"=value-of-"_s + QLatin1String(v.name);
        EXPECT_EQ(out.contains(entry), v.reaches) << v.name;
    }
}
