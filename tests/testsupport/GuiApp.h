#pragma once

#include "testsupport/CoreApp.h"

class QApplication;

namespace relayon::test {

// Widget tests need one QApplication per process, yet GoogleTest owns
// main(). The first call creates it (on the offscreen platform unless the
// caller chose another one); later calls return the same object.
QApplication &EnsureGuiApp();

} // namespace relayon::test
