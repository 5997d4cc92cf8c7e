// app/: what both front ends share at start: command line, settings,
// language, program folders, certificates. May use every folder above it
// (platform/ to engine/) except html/; never a widget.

#pragma once

#include "app/AppPaths.h"
#include "app/CertFiles.h"
#include "app/CommandLine.h"
#include "app/Config.h"
#include "tasks/IniFile.h"

#include <QStringList>

#include <optional>

namespace relayon {

// Exit codes of the program: 0 success or no run, 1 the task file was not
// found or not readable, 2 the run reported failure, 3 the user cancelled
// the run (Ctrl+C, Cancel, a password prompt declined), 64 the command line
// was wrong (as sysexits' EX_USAGE, which CI scripts know).
enum TExitCode {
    kExitSuccess = 0,
    kExitTaskNotFound = 1,
    kExitRunFailed = 2,
    kExitCancelled = 3,
    kExitUsage = 64,
};

// What the start sequence determines before a task is run or the window
// opens.
struct TStartup {
    TAppPaths paths;
    TCommandLine cmd;
    QString language;
    TConfig config;
    TCertFiles certs;
    bool gpgInstalled = false;
    // The settings file as read once at start; the windows take their
    // sections from it.
    TIniFile settings;

    static TStartup prepare(const QString &programFile, const QStringList &arguments);
};

// Applies [Cipher] of the settings file (KeyText, Mask) to the cipher for
// stored passwords; the environment still overrides it.
void ApplyCipherSettings(const TIniFile &settings);

// True when a window can be shown (an X11 or Wayland display, or a Qt
// platform named explicitly).
bool DisplayAvailable();

// Which front end a command line gets. An unattended run (-force) runs on
// the console unless --window asks for the progress window and a window can
// be shown; --help, --version and --check print text; anything else opens
// the window when one can be shown.
enum class TFrontEnd { Console, Window };
TFrontEnd ChooseFrontEnd(const TCommandLine &cmd);

// The arguments after the program name, as the command line parser takes
// them (before any application object exists).
QStringList ProgramArguments(int argc, char *argv[]);

} // namespace relayon
