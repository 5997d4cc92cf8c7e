#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <optional>

namespace relayon::platform {

// Little-endian fields of a byte block that may be damaged: a read that
// would reach past the end gives nothing instead of touching other memory.
// Offsets are 64-bit so that a sum of file fields cannot wrap around.
class LittleEndianView {
public:
    explicit LittleEndianView(QByteArrayView bytes) : m_bytes(bytes) {}

    qint64 size() const { return m_bytes.size(); }

    bool contains(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }

    std::optional<quint16> u16(qint64 offset) const
    {
        if (!contains(offset, 2))
            return std::nullopt;
        return qFromLittleEndian<quint16>(m_bytes.data() + offset);
    }

    std::optional<quint32> u32(qint64 offset) const
    {
        if (!contains(offset, 4))
            return std::nullopt;
        return qFromLittleEndian<quint32>(m_bytes.data() + offset);
    }

private:
    QByteArrayView m_bytes;
};

} // namespace relayon::platform
