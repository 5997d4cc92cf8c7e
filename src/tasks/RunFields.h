#pragma once

#include "tasks/CopyTask.h"

#include <QString>

#include <vector>

namespace relayon {

// The fields every run needs filled in: the exe the version is read from
// and the setup that is published. A run of a task that leaves one empty
// can only fail, and saying which field it is tells a newcomer more than
// a file "" that is not found.
enum class TRunField { ExeFile, SetupFile };

// The needed fields `task` leaves empty, in the order of the window.
std::vector<TRunField> MissingRunFields(const CopyTask &task);

// "No exe file with version info is given in the task." and the like.
QString MissingRunFieldText(TRunField field);

} // namespace relayon
