#pragma once

#include "app/AppPaths.h"
#include "app/CommandLine.h"

#include <QString>

namespace relayon {

// Replaces the %...% folder placeholders of a path, without regard to case
// and at every occurrence, by their equivalents here; one without an
// equivalent becomes empty. Folders carry no trailing "/".
QString ExpandPathPlaceholders(const QString &value, const TAppPaths &paths);

// The language configuration file: by default in the settings folder,
// moved by -ini and -portable.
QString LanguageConfigFile(const TCommandLine &cmd, const TAppPaths &paths, const QString &workingDir);

// The language of the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
// as one of the two-letter codes the program knows, or empty.
QString LanguageFromEnvironment();

// The command line's code, else LangID of [Language] in the configuration
// file, else the locale's; only two characters count.
QString ChooseLanguage(const TCommandLine &cmd, const TAppPaths &paths, const QString &workingDir);

} // namespace relayon
