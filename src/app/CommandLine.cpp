#include "app/CommandLine.h"

#include "platform/Translate.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QStringView optionWord(const QString &argument)
{
    QStringView word(argument);
    word = word.sliced(word.startsWith(u"--") ? 2 : 1);
    return word;
}

// Splits "lang:de" or "lang=de" into the name and the value.
std::pair<QStringView, QString> nameAndValue(QStringView word)
{
    qsizetype cut = -1;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] == u':' || word[i] == u'=') {
            cut = i;
            break;
        }
    }
    if (cut < 0)
        return {word, QString()};
    return {word.first(cut), word.sliced(cut + 1).toString()};
}

} // namespace

bool OptionMatches(QStringView word, QStringView keyword)
{
    return !word.isEmpty() && word.size() <= keyword.size()
        && keyword.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine cmd;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(u'-')) {
            if (!argument.isEmpty())
                cmd.taskName = argument;
            continue;
        }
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
        auto valued = [&](QStringView keyword, QString &target) {
            if (!OptionMatches(name, keyword))
                return;
            known = true;
            if (value.isEmpty())
                cmd.missingValues << argument;
            else
                target = value;
        };
        valued(u"lang", cmd.lang);
        valued(u"ini", cmd.iniPath);
        valued(u"report", cmd.reportFile);
        if (!known)
            cmd.unknownOptions << argument;
    }
    cmd.lang = cmd.lang.left(2);
    return cmd;
}

QString UsageText()
{
    return tx("Usage: relayon [options] [task file]\n"
              "Publishes one release of a product as its copy task (.rlt) describes.\n"
              "Without -force the task opens in the window.\n"
              "\n"
              "Options (any leading part of a word will do, -f for -force):\n"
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
              "Exit codes: 0 success, 1 task file not found or not readable,\n"
              "2 the run reported an error or the task is being run already,\n"
              "3 the run was cancelled (Ctrl+C, Cancel,\n"
              "a password prompt declined), 64 a usage error in an unattended run\n"
              "(unknown option, option without its value; nothing was done).\n");
}

} // namespace relayon
