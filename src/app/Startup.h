#pragma once

#include "app/AppPaths.h"
#include "app/CertFiles.h"
#include "app/CommandLine.h"
#include "app/Settings.h"

#include <QStringList>

namespace relayon {

// What the start sequence determines before a task is run or the window
// opens.
struct TStartup {
    TAppPaths paths;
    TCommandLine cmd;
    QString language;
    TConfig config;
    TCertFiles certs;
    bool gpgInstalled = false;

    static TStartup prepare(const QString &programFile, const QStringList &arguments);
};

// Applies [Cipher] of the settings file (KeyText, Mask) to the cipher for
// stored passwords; the environment still overrides it.
void ApplyCipherSettings(const TIniFile &settings);

// True when a window can be shown (an X11 or Wayland display, or a Qt
// platform named explicitly).
bool DisplayAvailable();

// The whole program for a command line; returns the exit code.
int RunProgram(int argc, char *argv[]);

} // namespace relayon
