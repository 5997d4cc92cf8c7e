#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace relayon::platform {

// The raw version block of a Windows executable or DLL (32- or 64-bit): the
// first resource of type RT_VERSION, in its first language. Only the headers
// and the few ranges of the resource section on the way are read, so the
// size of the file does not matter, and at most 64 KiB of the block (its
// length is a 16-bit field). Nothing when the file is not a regular file,
// cannot be read, is no PE file, has no version resource, or when any field
// on the way points outside the file or its section.
std::optional<QByteArray> ReadPeVersionBlock(const QString &fileName);

} // namespace relayon::platform
