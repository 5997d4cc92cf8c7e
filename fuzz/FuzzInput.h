#pragma once

// Helpers shared by the fuzz targets: the input as Qt types, and the
// little each target needs to stay deterministic.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace relayon::fuzz {

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A property of the code under test that does not hold: stop here, so the
// fuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace relayon::fuzz
