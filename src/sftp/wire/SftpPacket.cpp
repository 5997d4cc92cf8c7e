#include "sftp/wire/SftpPacket.h"

#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

// Each entry takes at least this many bytes, so a count above what the
// packet could hold is refused before anything is reserved for it.
constexpr qsizetype kMinNameBytes = 4 + 4 + 4;
constexpr qsizetype kMinExtensionBytes = 4 + 4;

bool readPairs(TSftpReader &reader, quint32 count, QList<TSftpExtensionPair> &pairs)
{
    if (qsizetype(count) > reader.remaining() / kMinExtensionBytes)
        return false;
    pairs.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        TSftpExtensionPair pair;
        if (!reader.string(pair.first) || !reader.string(pair.second))
            return false;
        pairs.append(std::move(pair));
    }
    return true;
}

bool readNames(TSftpReader &reader, QList<TSftpName> &names)
{
    quint32 count = 0;
    if (!reader.u32(count) || qsizetype(count) > reader.remaining() / kMinNameBytes)
        return false;
    names.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        TSftpName name;
        if (!reader.string(name.name) || !reader.string(name.longName) || !reader.attrs(name.attrs))
            return false;
        names.append(std::move(name));
    }
    return true;
}

bool readStatus(TSftpReader &reader, TSftpReply &reply)
{
    if (!reader.u32(reply.code))
        return false;
    // Servers of the oldest drafts end the packet after the code.
    if (reader.remaining() == 0)
        return true;
    QByteArray language;
    return reader.string(reply.message) && (reader.remaining() == 0 || reader.string(language));
}

bool readBody(TSftpReader &reader, TSftpReply &reply)
{
    switch (reply.type) {
    case TSftpPacketType::Status:
        return readStatus(reader, reply);
    case TSftpPacketType::Handle:
    case TSftpPacketType::Data:
        return reader.string(reply.bytes);
    case TSftpPacketType::Name:
        return readNames(reader, reply.names);
    case TSftpPacketType::Attrs:
        return reader.attrs(reply.attrs);
    case TSftpPacketType::ExtendedReply:
        reply.bytes = reader.rest().toByteArray();
        return true;
    default:
        return false;
    }
}

bool isReplyType(quint8 type)
{
    return (type >= quint8(TSftpPacketType::Status) && type <= quint8(TSftpPacketType::Attrs))
        || type == quint8(TSftpPacketType::ExtendedReply);
}

} // namespace

TSftpAttrs TSftpAttrs::times(quint32 atime, quint32 mtime)
{
    TSftpAttrs a;
    a.flags = attr::AcModTime;
    a.atime = atime;
    a.mtime = mtime;
    return a;
}

TSftpAttrs TSftpAttrs::mode(quint32 permissions)
{
    TSftpAttrs a;
    a.flags = attr::Permissions;
    a.permissions = permissions;
    return a;
}

TSftpWriter::TSftpWriter(TSftpPacketType type, qsizetype expectedSize)
{
    m_bytes.reserve(expectedSize);
    u32(0);
    u8(quint8(type));
}

TSftpWriter &TSftpWriter::u8(quint8 value)
{
    m_bytes.append(char(value));
    return *this;
}

TSftpWriter &TSftpWriter::u32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    m_bytes.append(bytes, 4);
    return *this;
}

TSftpWriter &TSftpWriter::u64(quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    m_bytes.append(bytes, 8);
    return *this;
}

TSftpWriter &TSftpWriter::string(QByteArrayView bytes)
{
    u32(quint32(bytes.size()));
    m_bytes.append(bytes);
    return *this;
}

qint64 TSftpWriter::stringInPlace(qint64 capacity, const std::function<qint64(char *, qint64)> &fill)
{
    const qsizetype at = m_bytes.size();
    m_bytes.resize(at + 4 + capacity);
    const qint64 written = fill(m_bytes.data() + at + 4, capacity);
    if (written <= 0) {
        m_bytes.resize(at);
        return written;
    }
    m_bytes.resize(at + 4 + written);
    qToBigEndian(quint32(written), m_bytes.data() + at);
    return written;
}

TSftpWriter &TSftpWriter::attrs(const TSftpAttrs &a)
{
    const quint32 flags = a.extended.isEmpty() ? a.flags & ~attr::Extended : a.flags | attr::Extended;
    u32(flags);
    if (flags & attr::Size)
        u64(a.size);
    if (flags & attr::UidGid)
        u32(a.uid).u32(a.gid);
    if (flags & attr::Permissions)
        u32(a.permissions);
    if (flags & attr::AcModTime)
        u32(a.atime).u32(a.mtime);
    if (flags & attr::Extended) {
        u32(quint32(a.extended.size()));
        for (const TSftpExtensionPair &pair : a.extended)
            string(pair.first).string(pair.second);
    }
    return *this;
}

QByteArray TSftpWriter::finish()
{
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
    return std::move(m_bytes);
}

bool TSftpReader::take(qsizetype size, const char *&where)
{
    if (m_failed || size < 0 || size > m_bytes.size() - m_pos) {
        m_failed = true;
        return false;
    }
    where = m_bytes.data() + m_pos;
    m_pos += size;
    return true;
}

bool TSftpReader::u8(quint8 &value)
{
    const char *p = nullptr;
    if (!take(1, p))
        return false;
    value = quint8(*p);
    return true;
}

bool TSftpReader::u32(quint32 &value)
{
    const char *p = nullptr;
    if (!take(4, p))
        return false;
    value = qFromBigEndian<quint32>(p);
    return true;
}

bool TSftpReader::u64(quint64 &value)
{
    const char *p = nullptr;
    if (!take(8, p))
        return false;
    value = qFromBigEndian<quint64>(p);
    return true;
}

bool TSftpReader::string(QByteArray &value)
{
    quint32 size = 0;
    const char *p = nullptr;
    if (!u32(size) || !take(qsizetype(size), p))
        return false;
    value = QByteArray(p, qsizetype(size));
    return true;
}

bool TSftpReader::attrs(TSftpAttrs &a)
{
    if (!u32(a.flags))
        return false;
    if (a.has(attr::Size) && !u64(a.size))
        return false;
    if (a.has(attr::UidGid) && !(u32(a.uid) && u32(a.gid)))
        return false;
    if (a.has(attr::Permissions) && !u32(a.permissions))
        return false;
    if (a.has(attr::AcModTime) && !(u32(a.atime) && u32(a.mtime)))
        return false;
    quint32 count = 0;
    if (a.has(attr::Extended) && !(u32(count) && readPairs(*this, count, a.extended))) {
        m_failed = true;
        return false;
    }
    return true;
}

bool DecodeReply(QByteArrayView payload, TSftpReply &reply, QString &why)
{
    TSftpReader reader(payload);
    quint8 type = 0;
    if (!reader.u8(type) || !isReplyType(type)) {
        why = u"unexpected packet type %1"_s.arg(type);
        return false;
    }
    reply = TSftpReply();
    reply.type = TSftpPacketType(type);
    if (!reader.u32(reply.id) || !readBody(reader, reply)) {
        why = u"damaged reply of type %1"_s.arg(type);
        return false;
    }
    return true;
}

bool DecodeVersion(QByteArrayView payload, TSftpVersion &version, QString &why)
{
    TSftpReader reader(payload);
    quint8 type = 0;
    if (!reader.u8(type) || type != quint8(TSftpPacketType::Version)) {
        why = u"the server's first packet is not VERSION (type %1)"_s.arg(type);
        return false;
    }
    version = TSftpVersion();
    if (!reader.u32(version.version)) {
        why = u"damaged VERSION packet"_s;
        return false;
    }
    // Extensions run to the end of the packet.
    while (reader.remaining() > 0) {
        TSftpExtensionPair pair;
        if (!reader.string(pair.first) || !reader.string(pair.second)) {
            why = u"damaged extension in VERSION packet"_s;
            return false;
        }
        version.extensions.append(std::move(pair));
    }
    return true;
}

} // namespace relayon::sftp
