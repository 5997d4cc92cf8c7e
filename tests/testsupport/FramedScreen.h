#pragma once

namespace relayon::test {

// Runs the tests of this program matching `filter` in a child process on a
// private X server (Xvfb) with a window manager (openbox), where windows get
// frames that are drawn, placed and reported late, as on a user's desktop;
// the offscreen platform knows every frame at once. Fails the calling test
// unless the child passed exactly one test; skips it where the two programs
// are missing, except in CI.
void RunUnderWindowManager(const char *filter);

// True in that child.
bool UnderWindowManager();

} // namespace relayon::test
