#pragma once

#include <QString>
#include <QStringList>

namespace relayon {

// The program's command line. Options begin with "-" or "--" (a "/" starts
// a path here); option words may be shortened to any leading part and
// ignore case, so -f, -FO and --force all mean force; a value follows ":"
// or "=". Every keyword is tested against every option, so one argument can
// set several options. An option is never taken as the task file name; any
// other argument is, and the last one wins. An option that takes a value
// and has none is a usage error: the next argument is never taken for it.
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
    QStringList unknownOptions;
    QStringList missingValues; // options given without the value they need, as typed

    bool hasUsageErrors() const { return !unknownOptions.isEmpty() || !missingValues.isEmpty(); }
};

TCommandLine ParseCommandLine(const QStringList &arguments);

// True when `word` (without its leading dashes) is a leading part of
// `keyword`, ignoring case. An empty word matches nothing.
bool OptionMatches(QStringView word, QStringView keyword);

QString UsageText();

} // namespace relayon
