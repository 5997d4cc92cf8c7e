#pragma once

class QApplication;

namespace relayon::test {

// Widget tests need one QApplication per process, yet GoogleTest owns
// main(). The first call creates it (on the offscreen platform unless the
// caller chose another one); later calls return the same object.
QApplication &EnsureGuiApp();

// The same for code that needs only an event loop (sockets, timers): a
// QCoreApplication unless some application object already exists.
void EnsureCoreApp();

} // namespace relayon::test
