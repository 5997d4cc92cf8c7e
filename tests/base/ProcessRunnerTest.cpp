/*
 * Runs small commands through RunProcess and checks the number it returns for a child's exit, a
 * failed start, a passed deadline and a stop request. Output arrives as a list of lines, with
 * standard error among them.
 */
#include "base/ProcessRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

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
