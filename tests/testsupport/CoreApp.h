#pragma once

namespace relayon::test {

// Code that needs only an event loop (sockets, timers) gets a
// QCoreApplication unless some application object already exists; GoogleTest
// owns main(), so the first call creates it.
void EnsureCoreApp();

} // namespace relayon::test
