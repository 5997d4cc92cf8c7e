/*
 * Runs real shell commands through RunProcess and checks what the caller gets back: the code, the
 * captured lines of both output streams and the idle callback. Exit code 0 comes back as 0, other
 * endings are added to kProcessExitFlag, and a program that does not exist gives the bare errno
 * value.
 */
#include "run/ProcessRunner.h"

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
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"pwd; echo to-stderr >&2; sleep 0.3"_s}, dir.path(), out,
                         [&] { ++idles; }),
              0u);
    EXPECT_EQ(out, (QStringList{dir.path(), u"to-stderr"_s}));
    EXPECT_GE(idles, 1) << "the user interface is served while waiting";

    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"echo failing; exit 3"_s}, {}, out), relayon::kProcessExitFlag + 3);
    // The list still held two lines from the run before, so this also shows that a run replaces
    // its contents.
    EXPECT_EQ(out, QStringList{u"failing"_s});
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"kill -9 $$"_s}, {}, out), relayon::kProcessExitFlag + 255)
        << "a child killed by a signal is a failure";
    EXPECT_EQ(RunProcess(u"no-such-program-relayon"_s, {}, {}, out), quint32(ENOENT));
}

TEST(ProcessRunner, ArgumentsWithBlanksArriveWholeAndLargeOutputDoesNotBlock)
{
    QStringList out;
    EXPECT_EQ(RunProcess(u"printf"_s, {u"[%s]\\n"_s, u"key with blanks"_s, u"a\"b"_s}, {}, out), 0u);
    EXPECT_EQ(out, (QStringList{u"[key with blanks]"_s, u"[a\"b]"_s}));
    // One million bytes are more than a pipe holds, so the child would wait forever if its output
    // were read only after it had ended.
    EXPECT_EQ(RunProcess(u"sh"_s, {u"-c"_s, u"head -c 1000000 /dev/zero | tr '\\0' 'x'; echo"_s}, {}, out), 0u);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].size(), 1000000);
}
