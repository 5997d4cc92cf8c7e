#pragma once

namespace relayon::test {

// True inside the session RUN_IN_PRIVATE_KEYRING starts.
bool InPrivateKeyring();

// Runs this test program again with `filter` (one test) inside a D-Bus
// session of its own, with a gnome-keyring unlocked by a test password;
// HOME and the XDG folders point at a temporary folder, so the user's own
// keyring is never touched. Fails when the inner run fails; skips when the
// tools are not installed, unless the servers must start (CI).
void RunInPrivateKeyring(const char *filter);

} // namespace relayon::test

// The first lines of a test that needs a real secret service: outside the
// private session they run the test again inside one and end.
#define RELAYON_IN_PRIVATE_KEYRING(suite, name)                                                            \
    do {                                                                                                   \
        if (!::relayon::test::InPrivateKeyring()) {                                                        \
            ::relayon::test::RunInPrivateKeyring(#suite "." #name);                                        \
            return;                                                                                        \
        }                                                                                                  \
    } while (false)
