#pragma once

#include <QString>
#include <QStringList>

namespace relayon {

// The program's command line. Options begin with "-" or "--" (a "/" starts
// a path here). The options that came first (force, continue, append, test,
// probe-write, lang, ini, report, portable, help, version) may be shortened
// to any leading part and ignore case, so -f, -FO and --force all mean
// force; every such keyword is tested against every option, so one argument
// can set several of them. The newer ones (check, dry-run, quiet, verbose,
// log-file, expect-version, skip-unchanged, window) are matched whole only,
// -q being quiet's short form, so that no leading part of an old option is
// ever taken for them and none of them sets an old one. A value follows ":"
// or "="; a "--" option that takes a value and has none takes the next
// argument when that is no option ("--report run.json"). "--" alone ends
// the options: what follows is the task file name. An option is never taken
// as the task file name; any other argument is, and the last one wins. An
// option that takes a value and has none is a usage error.
struct TCommandLine {
    QString taskName;
    bool force = false;      // run the task unattended, then end
    bool waitPrompt = true;  // false with "continue": no error boxes, no final wait
    bool append = false;     // continue the log instead of replacing it
    bool copyFiles = true;   // false with "test": simulate only
    bool probeWrite = false; // a simulation checks whether each server's login folder takes a file
    bool portable = false;   // language configuration file beside the program
    QString lang;            // two-letter language code, or empty
    QString iniPath;         // location of the language configuration file, as given
    QString reportFile;      // where the run report (JSON) goes, as given; empty: none
    bool help = false;
    bool version = false;
    bool check = false;          // check the task file and report its problems; change nothing
    int verbosity = 0;           // -1 quiet, 0 as always, 1 verbose: the console's detail
    QString logFile;             // the run log goes here instead of the task's log file
    QString expectVersion;       // the run stops before writing when the exe has another version
    bool skipUnchanged = false;  // a target file equal to the one to send is not sent again
    bool window = false;         // a -force run shows the progress window where one can be shown

    // -help or -version together with something to do.
    bool informationWithRun() const { return (help || version) && (force || check); }
    QStringList unknownOptions;
    QStringList missingValues; // options given without the value they need, as typed

    bool hasUsageErrors() const
    {
        return !unknownOptions.isEmpty() || !missingValues.isEmpty() || informationWithRun();
    }
};

TCommandLine ParseCommandLine(const QStringList &arguments);

// True when `word` (without its leading dashes) is a leading part of
// `keyword`, ignoring case. An empty word matches nothing.
bool OptionMatches(QStringView word, QStringView keyword);

// `program` is the name the user typed; `hasWindow` is false for the
// console-only program.
QString UsageText(const QString &program, bool hasWindow);

} // namespace relayon
