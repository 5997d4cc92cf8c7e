#pragma once

#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace relayon {

// Reads the version of an exe file; false when it has no version resource.
using VersionReader = std::function<bool(const QString &file, QString &version)>;

struct TaskLoadResult {
    bool loaded = false;
    // Texts for error boxes; a load can succeed and still have one (an exe
    // file without version information).
    QStringList errors;
};

// Sets TaskName and TaskPath from a name as typed, chosen or given on the
// command line. A full name also makes its folder the working directory; a
// relative one is taken in the working directory.
void ResolveTaskName(CopyTask &task, const QString &name);

// Loads the file TaskName into the task. A missing file changes nothing.
// `readVersion`, when given, fills Version from VersionFile.
TaskLoadResult LoadTask(CopyTask &task, const VersionReader &readVersion = {});

// Loads from an INI image already read; `taskDir` is the folder that
// relative paths in it refer to.
void LoadTaskFromIni(CopyTask &task, const TIniFile &ini, const QString &taskDir);
// Empty when a password could not be enciphered.
std::optional<TIniFile> SaveTaskToIni(const CopyTask &task);

// Saves under `fileName`, which becomes TaskName. On failure the old file is
// untouched, Modified stays set and `error` names the file.
bool SaveTaskAs(CopyTask &task, const QString &fileName, QString *error);
// Saves to TaskName; a task that was never saved has no file to write to.
bool SaveTask(CopyTask &task, QString *error);

// "Name000" style section names of list entries.
QString ListSectionName(const QString &prefix, qsizetype index);

} // namespace relayon
