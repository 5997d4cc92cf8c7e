#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using relayon::ParseCommandLine;

TEST(CommandLine, OptionsByLeadingPartWithoutRegardToCase)
{
    struct Case {
        QStringList args;
        bool force, waitPrompt, append, copyFiles, portable;
        QString task, lang, ini;
        QStringList unknown;
    };
    const Case cases[] = {
        {{u"-f"_s, u"task.rlt"_s}, true, true, false, true, false, u"task.rlt"_s, {}, {}, {}},
        {{u"--FO"_s, u"-CONT"_s, u"-a"_s}, true, false, true, true, false, {}, {}, {}, {}},
        {{u"-forced"_s}, false, true, false, true, false, {}, {}, {}, {u"-forced"_s}},
        {{u"-t"_s}, false, true, false, false, false, {}, {}, {}, {}},
        {{u"-l:de"_s}, false, true, false, true, false, {}, u"de"_s, {}, {}},
        {{u"--lang=deutsch"_s, u"x.rlt"_s}, false, true, false, true, false, u"x.rlt"_s, u"de"_s, {}, {}},
        {{u"-ini:%appdata%/sub/"_s, u"-p"_s}, false, true, false, true, true, {}, {}, u"%appdata%/sub/"_s, {}},
        {{u"a.rlt"_s, u"/abs/b.rlt"_s}, false, true, false, true, false, u"/abs/b.rlt"_s, {}, {}, {}},
        {{u"-"_s, u""_s}, false, true, false, true, false, {}, {}, {}, {u"-"_s}},
        // "--" ends the options: a task file may begin with "-".
        {{u"-f"_s, u"--"_s, u"-odd.rlt"_s}, true, true, false, true, false, u"-odd.rlt"_s, {}, {}, {}},
        {{u"--dry-run"_s, u"--"_s, u"--"_s}, false, true, false, false, false, u"--"_s, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const relayon::TCommandLine cmd = ParseCommandLine(c.args);
        EXPECT_EQ(cmd.force, c.force);
        EXPECT_EQ(cmd.waitPrompt, c.waitPrompt);
        EXPECT_EQ(cmd.append, c.append);
        EXPECT_EQ(cmd.copyFiles, c.copyFiles);
        EXPECT_EQ(cmd.portable, c.portable);
        EXPECT_EQ(cmd.taskName, c.task);
        EXPECT_EQ(cmd.lang, c.lang);
        EXPECT_EQ(cmd.iniPath, c.ini);
        EXPECT_EQ(cmd.unknownOptions, c.unknown);
    }
    EXPECT_TRUE(ParseCommandLine({u"--help"_s}).help);
    EXPECT_TRUE(ParseCommandLine({u"--version"_s}).version);
}

// A value option without its value is a usage error. Only the "--" form
// takes the next argument as its value, and never one that is an option.
TEST(CommandLine, ValueOptionsNeedTheirValue)
{
    struct Case {
        QStringList args;
        QString report, task;
        QStringList missing;
    };
    const Case cases[] = {
        {{u"--report=/tmp/run.json"_s, u"t.rlt"_s}, u"/tmp/run.json"_s, u"t.rlt"_s, {}},
        {{u"-rep:out/run.json"_s}, u"out/run.json"_s, {}, {}},
        {{u"--report"_s, u"run.json"_s, u"t.rlt"_s}, u"run.json"_s, u"t.rlt"_s, {}},
        {{u"-report"_s, u"t.rlt"_s}, {}, u"t.rlt"_s, {u"-report"_s}},
        {{u"--report"_s, u"-f"_s}, {}, {}, {u"--report"_s}},
        {{u"--rep"_s, u"run.json"_s}, u"run.json"_s, {}, {}},
        {{u"-report="_s, u"-lang"_s, u"-ini:"_s}, {}, {}, {u"-report="_s, u"-lang"_s, u"-ini:"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const relayon::TCommandLine cmd = ParseCommandLine(c.args);
        EXPECT_EQ(cmd.reportFile, c.report);
        EXPECT_EQ(cmd.taskName, c.task);
        EXPECT_EQ(cmd.missingValues, c.missing);
        EXPECT_EQ(cmd.hasUsageErrors(), !c.missing.isEmpty());
    }
}

// The probe writes to servers: the "-p" of -portable must not ask for it.
TEST(CommandLine, ProbeWriteIsNotSetByTheLetterOfPortable)
{
    // "-PR" is enough for the probe, "-p" alone goes to portable, and one letter too many, as in
    // "-probe-writes", sets neither.
    const struct {
        QString arg;
        bool probeWrite, portable;
    } cases[] = {{u"--probe-write"_s, true, false}, {u"-PR"_s, true, false}, {u"-p"_s, false, true},
                 {u"-probe-writes"_s, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        const relayon::TCommandLine cmd = ParseCommandLine({c.arg});
        EXPECT_EQ(cmd.probeWrite, c.probeWrite);
        EXPECT_EQ(cmd.portable, c.portable);
    }
}

// The newer options are matched whole (and -q), so a leading part of an old
// option never takes them and they never set an old one; -v and -h stay the
// old version and help.
TEST(CommandLine, NewerOptionsAreMatchedWholeOnly)
{
    struct Case {
        QStringList args;
        std::function<bool(const relayon::TCommandLine &)> holds;
        QStringList unknown;
    };
    using Cmd = relayon::TCommandLine;
    const Case cases[] = {
        {{u"--check"_s, u"t.rlt"_s}, [](const Cmd &c) { return c.check && c.waitPrompt && c.taskName == u"t.rlt"_s; }, {}},
        {{u"--dry-run"_s}, [](const Cmd &c) { return !c.copyFiles && !c.force; }, {}},
        {{u"-q"_s}, [](const Cmd &c) { return c.verbosity == -1; }, {}},
        {{u"--QUIET"_s}, [](const Cmd &c) { return c.verbosity == -1; }, {}},
        {{u"--verbose"_s}, [](const Cmd &c) { return c.verbosity == 1 && !c.version; }, {}},
        {{u"-ver"_s}, [](const Cmd &c) { return c.version && c.verbosity == 0; }, {}},
        {{u"-v"_s, u"-h"_s}, [](const Cmd &c) { return c.version && c.help; }, {}},
        {{u"--log-file=run.log"_s}, [](const Cmd &c) { return c.logFile == u"run.log"_s; }, {}},
        {{u"--log-file"_s, u"run.log"_s}, [](const Cmd &c) { return c.logFile == u"run.log"_s && c.taskName.isEmpty(); }, {}},
        {{u"--expect-version=4.7.3"_s}, [](const Cmd &c) { return c.expectVersion == u"4.7.3"_s; }, {}},
        {{u"--skip-unchanged"_s}, [](const Cmd &c) { return c.skipUnchanged; }, {}},
        {{u"--window"_s}, [](const Cmd &c) { return c.window; }, {}},
        {{u"-che"_s}, [](const Cmd &c) { return !c.check; }, {u"-che"_s}},
        {{u"--dry"_s}, [](const Cmd &c) { return c.copyFiles; }, {u"--dry"_s}},
        {{u"--skip"_s}, [](const Cmd &c) { return !c.skipUnchanged; }, {u"--skip"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Cmd cmd = ParseCommandLine(c.args);
        EXPECT_TRUE(c.holds(cmd));
        EXPECT_EQ(cmd.unknownOptions, c.unknown);
    }
}

// -help or -version beside a run is a usage error, not a run that does nothing.
TEST(CommandLine, InformationWithARunIsAUsageError)
{
    EXPECT_TRUE(ParseCommandLine({u"-force"_s, u"-v"_s, u"t.rlt"_s}).hasUsageErrors());
    EXPECT_TRUE(ParseCommandLine({u"-f"_s, u"-h"_s}).hasUsageErrors());
    EXPECT_TRUE(ParseCommandLine({u"--check"_s, u"--help"_s}).hasUsageErrors());
    EXPECT_FALSE(ParseCommandLine({u"-h"_s}).hasUsageErrors());
    EXPECT_FALSE(ParseCommandLine({u"-version"_s, u"t.rlt"_s}).hasUsageErrors());
}
