#pragma once

#include "engine/ReleaseState.h"
#include "engine/RunReporter.h"

namespace relayon {

// Has gpg make a detached signature of the release ("<release file>.sig",
// in the preview folder in a simulation) with the key `keyId`. The
// signature counts only when gpg exits with 0 and the signature file is
// there afterwards. Without gpg (`gpgFound` false, or not on PATH when it
// is started) the error line says that the release is not signed.
void CreateSignature(TRunReporter &reporter, const QString &keyId, TReleaseState &state, bool gpgFound = true);

// The same for the release's SHA-256 checksum list, when one was written:
// "<list>.sig" beside it. One signed list vouches for every file it names.
void SignChecksumList(TRunReporter &reporter, const QString &keyId, TReleaseState &state);

} // namespace relayon
