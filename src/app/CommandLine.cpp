#include "app/CommandLine.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The argument must start with a dash, since one character is cut in any case. A lone "-" gives an
// empty word, which matches no keyword and ends up among the unknown options.
QStringView optionWord(const QString &argument)
{
    QStringView word(argument);
    word = word.sliced(word.startsWith(u"--") ? 2 : 1);
    return word;
}

// Splits "lang:de" or "lang=de" into the name and the value.
std::pair<QStringView, QString> nameAndValue(QStringView word)
{
    // Only the first separator cuts, so a value may contain more of them: "ini:/a=b" gives "ini"
    // and "/a=b".
    qsizetype cut = -1;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] == u':' || word[i] == u'=') {
            cut = i;
            break;
        }
    }
    // "lang" and "lang:" both come out with an empty value, so the caller treats them alike.
    if (cut < 0)
        return {word, QString()};
    return {word.first(cut), word.sliced(cut + 1).toString()};
}

} // namespace

bool OptionMatches(QStringView word, QStringView keyword)
{
    // The length test must come before first(), which may not be asked for more characters than
    // the keyword has.
    return !word.isEmpty() && word.size() <= keyword.size()
        && keyword.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine cmd;
    bool optionsEnded = false;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString &argument = arguments[at];
        if (optionsEnded || !argument.startsWith(u'-')) {
            if (!argument.isEmpty())
                cmd.taskName = argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        const bool gnuForm = argument.startsWith(u"--");
        const QStringView word = optionWord(argument);
        // Named, not a structured binding: clang before 16 cannot capture one.
        const std::pair<QStringView, QString> nameValue = nameAndValue(word);
        const QStringView name = nameValue.first;
        const QString &value = nameValue.second;
        bool known = false;
        auto flag = [&](QStringView keyword, bool &target, bool setTo) {
            if (OptionMatches(word, keyword)) {
                target = setTo;
                known = true;
            }
        };
        auto whole = [&](std::initializer_list<QStringView> keywords, auto &&set) {
            for (const QStringView keyword : keywords) {
                if (word.compare(keyword, Qt::CaseInsensitive) == 0) {
                    set();
                    known = true;
                }
            }
        };
        auto valued = [&](QStringView keyword, QString &target, bool wholeOnly) {
            const bool matches = wholeOnly ? name.compare(keyword, Qt::CaseInsensitive) == 0
                                           : OptionMatches(name, keyword);
            if (!matches)
                return;
            known = true;
            const bool separate = gnuForm && name.size() == word.size() && at + 1 < arguments.size()
                && !arguments[at + 1].startsWith(u'-') && !arguments[at + 1].isEmpty();
            if (!value.isEmpty())
                target = value;
            else if (separate)
                target = arguments[++at];
            else
                cmd.missingValues << argument;
        };
        // The newer options first, matched whole: a leading part of an old
        // option never takes them.
        whole({u"check"}, [&] { cmd.check = true; });
        whole({u"dry-run"}, [&] { cmd.copyFiles = false; });
        whole({u"q", u"quiet"}, [&] { cmd.verbosity = -1; });
        whole({u"verbose"}, [&] { cmd.verbosity = 1; });
        whole({u"skip-unchanged"}, [&] { cmd.skipUnchanged = true; });
        whole({u"window"}, [&] { cmd.window = true; });
        valued(u"log-file", cmd.logFile, true);
        valued(u"expect-version", cmd.expectVersion, true);
        if (known)
            continue;
        flag(u"force", cmd.force, true);
        flag(u"continue", cmd.waitPrompt, false);
        flag(u"append", cmd.append, true);
        flag(u"test", cmd.copyFiles, false);
        flag(u"portable", cmd.portable, true);
        flag(u"help", cmd.help, true);
        flag(u"version", cmd.version, true);
        // It writes to servers: never set by the "-p" of -portable.
        if (word.size() > 1)
            flag(u"probe-write", cmd.probeWrite, true);
        valued(u"lang", cmd.lang, false);
        valued(u"ini", cmd.iniPath, false);
        valued(u"report", cmd.reportFile, false);
        if (!known)
            cmd.unknownOptions << argument;
    }
    cmd.lang = cmd.lang.left(2);
    return cmd;
}

QString UsageText(const QString &program, bool hasWindow)
{
    // The console-only program has no window to open a task in, and its
    // users type its own name.
    const QString head = SafeFormat(tx("Usage: %s [options] [--] [task file]\n"
                                       "Publishes one release of a product as its copy task (.rlt) describes.\n"),
                                    {program});
    const QString withoutForce = hasWindow ? tx("Without -force the task opens in the window.\n")
                                           : tx("Tasks run with -force only; this program has no window.\n");
    return head + withoutForce + tx("\n"
              "Options (a leading part of these words will do, -f for -force):\n"
              "  -force         run the task unattended, then end\n"
              "  -continue      do not stop at error messages\n"
              "  -append        continue the log instead of replacing it\n"
              "  -test          only simulate the run (test configuration)\n"
              "  -probe-write   in a simulation, check that each server's login folder takes\n"
              "                 a file (a tiny probe file, deleted at once)\n"
              "  -lang:CODE     user interface language, e.g. -lang:de\n"
              "  -ini:PATH      location of the language configuration file\n"
              "  -report:FILE   write a report of the run (JSON) to FILE\n"
              "  -portable      keep the language configuration beside the program\n"
              "  -help          show this text\n"
              "  -version       show the program version\n"
              "\n"
              "Options written out in full:\n"
              "  --check              list the problems of the task file (with file and\n"
              "                       line) and change nothing\n"
              "  --dry-run            the same as -test\n"
              "  -q, --quiet          on the console only errors, warnings and the summary\n"
              "  --verbose            on the console every line of the log\n"
              "  --log-file=FILE      write the run log to FILE instead of the task's log\n"
              "  --expect-version=V   stop before anything is written when the version of\n"
              "                       the exe is not V (also RELAYON_EXPECT_VERSION)\n"
              "  --skip-unchanged     do not send a file again that a target already holds\n"
              "                       with the same size and content\n"
              "  --window             show the progress window in a -force run\n"
              "  --                   the end of the options\n"
              "\n"
              "A value follows \":\" or \"=\", or for \"--\" options the next argument\n"
              "(--report run.json).\n"
              "\n"
              "Exit codes: 0 success, 1 task file not found or not readable,\n"
              "2 the run reported an error or the task is being run already,\n"
              "3 the run was cancelled (Ctrl+C, Cancel, SIGTERM, SIGHUP,\n"
              "a password prompt declined), 64 a usage error in an unattended run\n"
              "(unknown option, option without its value, -help or -version with a run;\n"
              "nothing was done).\n");
}

} // namespace relayon
