// The command line comes from whoever starts the program (a scheduler, a
// script with a typo). Whatever the arguments, every option is either
// known or reported, never taken as the task file (unless after "--"), an
// old option means what its word says, and a newer one, matched whole,
// never sets an old one.

#include "FuzzInput.h"

#include "app/CommandLine.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

bool isOption(const QString &argument)
{
    return argument.startsWith(u'-');
}

QString wordOf(const QString &argument)
{
    return argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
}

// The newer options, matched whole only; "-q" is quiet's short form.
bool isNewerOption(const QString &word)
{
    static const QStringList kWhole = {u"check"_s, u"dry-run"_s, u"q"_s, u"quiet"_s, u"verbose"_s,
                                       u"skip-unchanged"_s, u"window"_s};
    const QString name = word.section(QRegularExpression(u"[:=]"_s), 0, 0);
    return kWhole.contains(word, Qt::CaseInsensitive) || name.compare(u"log-file"_s, Qt::CaseInsensitive) == 0
        || name.compare(u"expect-version"_s, Qt::CaseInsensitive) == 0;
}

// The command line read independently of the parser: which arguments are
// option words (before "--", beginning with "-"), which one is the task
// name, and which were taken as the value of a "--" option before them.
struct TReading {
    QStringList words;    // the option words, as they mean an old option
    QString taskName;
};

bool takesValue(const QString &word)
{
    const QString name = word.section(QRegularExpression(u"[:=]"_s), 0, 0);
    if (name.size() != word.size() || name.isEmpty())
        return false;
    for (const QString &keyword : {u"lang"_s, u"ini"_s, u"report"_s})
        if (keyword.startsWith(name, Qt::CaseInsensitive))
            return true;
    return name.compare(u"log-file"_s, Qt::CaseInsensitive) == 0
        || name.compare(u"expect-version"_s, Qt::CaseInsensitive) == 0;
}

TReading read(const QStringList &arguments)
{
    TReading r;
    bool ended = false;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString &argument = arguments[at];
        if (ended || !isOption(argument)) {
            if (!argument.isEmpty())
                r.taskName = argument;
            continue;
        }
        if (argument == u"--"_s) {
            ended = true;
            continue;
        }
        const QString word = wordOf(argument);
        if (argument.startsWith(u"--"_s) && takesValue(word) && at + 1 < arguments.size()
            && !arguments[at + 1].isEmpty() && !isOption(arguments[at + 1]))
            ++at;
        if (!isNewerOption(word))
            r.words << word;
    }
    return r;
}

// An old option word: a leading part of the keyword in any case.
bool says(const TReading &reading, const QString &keyword)
{
    for (const QString &word : reading.words) {
        if (!word.isEmpty() && keyword.startsWith(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// The arguments, separated by NUL bytes (UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList arguments;
    for (const QByteArray &part : fuzz::bytesOf(data, size).split('\0'))
        arguments << QString::fromUtf8(part);
    const TCommandLine cmd = ParseCommandLine(arguments);
    const TReading reading = read(arguments);

    fuzz::require(cmd.taskName == reading.taskName);
    fuzz::require(cmd.force == says(reading, u"force"_s));
    fuzz::require(cmd.waitPrompt != says(reading, u"continue"_s));
    fuzz::require(cmd.append == says(reading, u"append"_s));
    fuzz::require(cmd.portable == says(reading, u"portable"_s));
    fuzz::require(cmd.help == says(reading, u"help"_s));
    fuzz::require(cmd.version == says(reading, u"version"_s));
    if (says(reading, u"test"_s))
        fuzz::require(!cmd.copyFiles);
    fuzz::require(cmd.lang.size() <= 2);
    qsizetype from = 0;
    for (const QString &unknown : cmd.unknownOptions) {
        fuzz::require(isOption(unknown));
        from = arguments.indexOf(unknown, from);
        fuzz::require(from >= 0); // reported as given, in order
        ++from;
    }
    return 0;
}
