#pragma once

#include "engine/ReleaseState.h"
#include "engine/RunReporter.h"

#include <QString>

namespace relayon {

// Brings the .ver and .loc files up to date: the version file gets the
// version, the location file keeps its first line (the download location)
// and gets the versioned setup name as its second. The version file must
// exist; without it the user is asked whether to go on. A simulation
// leaves both files as they are.
// Returns false when the user declines; the caller then ends the run.
bool UpdateVersionFiles(TRunReporter &reporter, const QString &versionInfoFile, const QString &version,
                        TReleaseState &state);

} // namespace relayon
