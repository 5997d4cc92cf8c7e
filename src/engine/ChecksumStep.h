#pragma once

#include "engine/ReleaseState.h"
#include "engine/RunReporter.h"

namespace relayon {

// Block size for hashing a release: few system calls, one buffer.
inline constexpr qint64 kHashBufferSize = 32 * 1024 * 1024;

// Computes both digests of the release in every run (the HTML pages show
// them) and, when `writeFiles`, writes the .md5 and .sha256 files beside
// the release file's name (in the preview folder in a simulation).
void GenerateChecksums(TRunReporter &reporter, bool writeFiles, TReleaseState &state);

} // namespace relayon
