#pragma once

#include <QString>

namespace relayon {

// Every text a user sees is an English message key looked up in the
// catalogue of the chosen language at run time. `tx` uses the program's own
// domain, `txd` the domain of the reusable dialogs. The keys stay plain
// string literals so that xgettext finds them (--keyword=tx --keyword=txd).
QString tx(const char *msgid);
QString txd(const char *msgid);

} // namespace relayon
