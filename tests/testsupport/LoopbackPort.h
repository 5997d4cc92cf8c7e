#pragma once

#include <QtGlobal>

namespace relayon::test {

// A port on 127.0.0.1 that nobody listens on now, so that connecting to it
// is refused at once; 0 when none can be found. A server may still lose it
// to someone else, so one that binds it tries again on failure.
quint16 FreeLoopbackPort();

} // namespace relayon::test
