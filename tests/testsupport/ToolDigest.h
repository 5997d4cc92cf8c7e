#pragma once

#include <QString>

namespace relayon::test {

// The digest that a tool such as md5sum or sha256sum prints for `file`,
// to hold the program's own digests against.
QString ToolDigest(const QString &tool, const QString &file);

} // namespace relayon::test
