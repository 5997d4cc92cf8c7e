#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace relayon {

// The sections of a task file. A list's entries each have a numbered
// section of their own ("Ftp000"), read up to the list's count in [Global].
enum class TTaskSection { Unicode, Global, Ftp, Files, Directory, FtpTarget, WwwTarget };

struct TTaskList {
    TTaskSection section;
    QStringView prefix;   // "Ftp" for [Ftp000]
    QStringView countKey; // "FtpCount" in [Global]
};

// The lists in the order the writer puts them.
std::span<const TTaskList> TaskLists();
const TTaskList *TaskListOf(TTaskSection section);

// What a key's value must be for a load to take it as written.
enum class TTaskValue {
    Text,
    File,      // a file the run reads
    Flag,      // 0 or 1
    Number,    // an integer from `low` to `high`
    Protocol,  // a name of ProtocolName()
    SshAuth,   // a name of SshAuthName()
};

struct TTaskKey {
    TTaskSection section;
    QStringView name;
    TTaskValue value = TTaskValue::Text;
    qint32 low = 0;
    qint32 high = 0;
    // A value that is no number makes the run go elsewhere than meant (a
    // port, a server's ID or a reference to one): such a task is not run.
    bool numberStopsRun = false;
};

// The key of `section` named `name` (without regard to case), or null.
const TTaskKey *FindTaskKey(TTaskSection section, QStringView name);

// What is wrong with `value` for `key`, or nothing; files are not looked
// at here.
std::optional<QString> TaskValueProblem(const TTaskKey &key, QStringView value);

} // namespace relayon
