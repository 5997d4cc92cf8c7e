#pragma once

#include <QString>

namespace relayon {

// Why a release of `version` must not go out when the caller expects
// `expected` (a CI job's tag): empty when they agree. The version is taken
// at the task's level, as the versioned name uses it, so at level 3 the exe
// 4.7.3.12 is "4.7.3"; `expected` may begin with "v" ("v4.7.3") and must
// have as many fields as that level, each compared as a number.
QString ExpectedVersionMismatch(const QString &expected, const QString &version, int versionLevel);

} // namespace relayon
