// The command line comes from whoever starts the program (a scheduler, a
// script with a typo). Whatever the arguments, every option is either
// known or reported, never taken as the task file, and an option means
// what its word says.

#include "FuzzInput.h"

#include "app/CommandLine.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

bool isOption(const QString &argument)
{
    return argument.startsWith(u'-');
}

// An option word, told apart from the parser's own reading: "-" or "--",
// then a leading part of the keyword in any case.
bool says(const QStringList &arguments, const QString &keyword)
{
    for (const QString &argument : arguments) {
        if (!isOption(argument))
            continue;
        const QString word = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
        if (!word.isEmpty() && keyword.startsWith(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString lastTaskName(const QStringList &arguments)
{
    QString name;
    for (const QString &argument : arguments)
        if (!argument.isEmpty() && !isOption(argument))
            name = argument;
    return name;
}

} // namespace

// The arguments, separated by NUL bytes (UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList arguments;
    for (const QByteArray &part : fuzz::bytesOf(data, size).split('\0'))
        arguments << QString::fromUtf8(part);
    const TCommandLine cmd = ParseCommandLine(arguments);

    fuzz::require(cmd.taskName == lastTaskName(arguments));
    fuzz::require(cmd.force == says(arguments, u"force"_s));
    fuzz::require(cmd.waitPrompt != says(arguments, u"continue"_s));
    fuzz::require(cmd.append == says(arguments, u"append"_s));
    fuzz::require(cmd.copyFiles != says(arguments, u"test"_s));
    fuzz::require(cmd.portable == says(arguments, u"portable"_s));
    fuzz::require(cmd.help == says(arguments, u"help"_s));
    fuzz::require(cmd.version == says(arguments, u"version"_s));
    fuzz::require(cmd.lang.size() <= 2);
    qsizetype from = 0;
    for (const QString &unknown : cmd.unknownOptions) {
        fuzz::require(isOption(unknown));
        from = arguments.indexOf(unknown, from);
        fuzz::require(from >= 0); // reported as given, in order
        ++from;
    }
    // The options alone mean the same without the task name.
    QStringList options = arguments;
    options.removeIf([](const QString &argument) { return !isOption(argument); });
    const TCommandLine alone = ParseCommandLine(options);
    fuzz::require(alone.taskName.isEmpty() && alone.unknownOptions == cmd.unknownOptions && alone.lang == cmd.lang
                  && alone.iniPath == cmd.iniPath && alone.force == cmd.force);
    return 0;
}
