#include "sftp/wire/SftpWireClient.h"

#include "sftp/wire/SftpNames.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

// What a write packet carries besides its data: length, type, id, the
// handle (OpenSSH's are 4 bytes, 256 allowed) and the offset.
constexpr quint32 kWriteOverhead = 4 + 1 + 4 + 4 + 256 + 8 + 4;
// Replies larger than this are refused whatever the server says it sends.
constexpr quint64 kHardPacketCap = 16 * 1024 * 1024;
constexpr quint32 kDefaultPacketCap = 256 * 1024 + 1024;

QByteArray pathBytes(const QString &path)
{
    return path.toUtf8();
}

quint32 clampLength(quint64 stated, quint32 fallback, quint64 ceiling)
{
    if (stated == 0)
        return fallback;
    return quint32(std::min(stated, ceiling));
}

} // namespace

bool CheckRemotePaths(std::initializer_list<QString> paths)
{
    return std::all_of(paths.begin(), paths.end(), IsSendablePath);
}

TSftpStatus NulInPathError()
{
    return TSftpStatus::fail(TSftpErrorKind::Local, u"The remote path holds a NUL character"_s);
}

TSftpStatus StatusOfReply(const TSftpReply &reply)
{
    const QString text = QString::fromUtf8(reply.message);
    if (reply.type != TSftpPacketType::Status)
        return TSftpStatus::fail(TSftpErrorKind::Protocol, u"unexpected reply of type %1"_s.arg(quint8(reply.type)));
    if (reply.code == fx::Ok)
        return TSftpStatus::success();
    if (reply.code == fx::OpUnsupported)
        return TSftpStatus::fail(TSftpErrorKind::Unsupported, text, reply.code);
    return TSftpStatus::fail(TSftpErrorKind::Refused, text, reply.code);
}

TSftpWireClient::TSftpWireClient(TUniqueFd toServer, TUniqueFd fromServer)
    : m_channel(std::move(toServer), std::move(fromServer))
{
    m_channel.setMaxPacket(kDefaultPacketCap);
}

bool TSftpWireClient::offers(const char *extension) const
{
    for (const TSftpExtensionPair &pair : m_version.extensions) {
        if (pair.first == extension)
            return true;
    }
    return false;
}

TSftpStatus TSftpWireClient::protocolError(const QString &why)
{
    const TSftpStatus status = TSftpStatus::fail(TSftpErrorKind::Protocol, why);
    // Out of step with the server: nothing later can be trusted.
    if (m_channel.isOpen())
        m_channel.close();
    return status;
}

TSftpStatus TSftpWireClient::start()
{
    const QDeadlineTimer deadline = requestDeadline();
    TSftpWriter init(TSftpPacketType::Init);
    init.u32(kSftpVersion);
    if (TSftpStatus status = m_channel.send(init.finish(), deadline); !status.ok())
        return status;
    QByteArray payload;
    if (TSftpStatus status = m_channel.receive(payload, deadline); !status.ok())
        return status;
    QString why;
    if (!DecodeVersion(payload, m_version, why))
        return protocolError(why);
    if (m_version.version < kSftpVersion) {
        m_channel.close();
        return TSftpStatus::fail(TSftpErrorKind::Unsupported,
                                 u"The server speaks SFTP version %1 only"_s.arg(m_version.version));
    }
    if (m_version.version > kSftpVersion)
        return protocolError(u"The server answered version 3 with version %1"_s.arg(m_version.version));
    m_started = true;
    m_writeLength = m_settings.defaultWriteLength;
    m_readLength = m_settings.defaultWriteLength;
    return offers(ext::Limits) ? queryLimits() : TSftpStatus::success();
}

TSftpStatus TSftpWireClient::queryLimits()
{
    quint32 id = 0;
    TSftpWriter packet = extended(ext::Limits, id);
    QByteArray bytes;
    if (TSftpStatus status = bytesReply(packet, id, TSftpPacketType::ExtendedReply, bytes); !status.ok())
        return status.kind == TSftpErrorKind::Refused || status.kind == TSftpErrorKind::Unsupported
                   ? TSftpStatus::success()
                   : status;
    TSftpLimits limits;
    TSftpReader reader(bytes);
    if (!reader.u64(limits.maxPacketLength) || !reader.u64(limits.maxReadLength) || !reader.u64(limits.maxWriteLength)
        || !reader.u64(limits.maxOpenHandles))
        return protocolError(u"damaged limits@openssh.com reply"_s);
    m_limits = limits;
    const quint64 packetCap = limits.maxPacketLength ? std::min(limits.maxPacketLength, kHardPacketCap) : kHardPacketCap;
    const quint64 dataCeiling = packetCap > kWriteOverhead ? packetCap - kWriteOverhead : m_settings.defaultWriteLength;
    m_writeLength = clampLength(limits.maxWriteLength, m_settings.defaultWriteLength, dataCeiling);
    m_readLength = clampLength(limits.maxReadLength, m_settings.defaultWriteLength, dataCeiling);
    m_channel.setMaxPacket(quint32(std::max<quint64>(kDefaultPacketCap, m_readLength + 1024ULL)));
    return TSftpStatus::success();
}

TSftpWriter TSftpWireClient::request(TSftpPacketType type, quint32 &id, qsizetype expectedSize)
{
    id = m_nextId++;
    TSftpWriter packet(type, expectedSize);
    packet.u32(id);
    return packet;
}

TSftpWriter TSftpWireClient::extended(const char *name, quint32 &id)
{
    TSftpWriter packet = request(TSftpPacketType::Extended, id);
    packet.string(QByteArrayView(name));
    return packet;
}

TSftpStatus TSftpWireClient::submit(TSftpWriter &packet, quint32 id, const QDeadlineTimer &deadline)
{
    if (!m_started && m_channel.isOpen())
        return TSftpStatus::fail(TSftpErrorKind::Local, u"The SFTP session has not been started"_s);
    if (TSftpStatus status = m_channel.send(packet.finish(), deadline); !status.ok())
        return status;
    m_inFlight.insert(id);
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::receiveAny(TSftpReply &reply, const QDeadlineTimer &deadline)
{
    if (!m_early.isEmpty()) {
        const auto first = m_early.begin();
        reply = first.value();
        m_early.erase(first);
        m_inFlight.remove(reply.id);
        return TSftpStatus::success();
    }
    QByteArray payload;
    if (TSftpStatus status = m_channel.receive(payload, deadline); !status.ok())
        return status;
    QString why;
    if (!DecodeReply(payload, reply, why))
        return protocolError(why);
    if (!m_inFlight.remove(reply.id))
        return protocolError(u"reply to request %1, which is not in flight"_s.arg(reply.id));
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::awaitReply(quint32 id, TSftpReply &reply, const QDeadlineTimer &deadline)
{
    if (const auto early = m_early.find(id); early != m_early.end()) {
        reply = early.value();
        m_early.erase(early);
        m_inFlight.remove(id);
        return TSftpStatus::success();
    }
    for (;;) {
        QByteArray payload;
        if (TSftpStatus status = m_channel.receive(payload, deadline); !status.ok())
            return status;
        QString why;
        if (!DecodeReply(payload, reply, why))
            return protocolError(why);
        if (reply.id == id) {
            m_inFlight.remove(id);
            return TSftpStatus::success();
        }
        if (!m_inFlight.contains(reply.id) || m_early.contains(reply.id))
            return protocolError(u"reply to request %1, which is not in flight"_s.arg(reply.id));
        m_early.insert(reply.id, reply);
    }
}

TSftpStatus TSftpWireClient::exchange(TSftpWriter &packet, quint32 id, TSftpReply &reply)
{
    const QDeadlineTimer deadline = requestDeadline();
    if (TSftpStatus status = submit(packet, id, deadline); !status.ok())
        return status;
    return awaitReply(id, reply, deadline);
}

TSftpStatus TSftpWireClient::statusRequest(TSftpWriter &packet, quint32 id)
{
    TSftpReply reply;
    if (TSftpStatus status = exchange(packet, id, reply); !status.ok())
        return status;
    if (reply.type != TSftpPacketType::Status)
        return protocolError(u"STATUS expected, type %1 came"_s.arg(quint8(reply.type)));
    return StatusOfReply(reply);
}

TSftpStatus TSftpWireClient::expect(const TSftpReply &reply, TSftpPacketType type)
{
    if (reply.type == type)
        return TSftpStatus::success();
    if (reply.type != TSftpPacketType::Status)
        return protocolError(u"reply of type %1 where %2 was expected"_s.arg(quint8(reply.type)).arg(quint8(type)));
    if (reply.code == fx::Ok)
        return protocolError(u"the server answered OK without the data asked for"_s);
    return StatusOfReply(reply);
}

TSftpStatus TSftpWireClient::typedReply(TSftpWriter &packet, quint32 id, TSftpPacketType type, TSftpReply &reply)
{
    if (TSftpStatus status = exchange(packet, id, reply); !status.ok())
        return status;
    return expect(reply, type);
}

TSftpStatus TSftpWireClient::pathRequest(TSftpPacketType type, const QString &path)
{
    quint32 id = 0;
    TSftpWriter packet = request(type, id);
    packet.string(pathBytes(path));
    return CheckRemotePaths({path}) ? statusRequest(packet, id) : NulInPathError();
}

TSftpStatus TSftpWireClient::bytesReply(TSftpWriter &packet, quint32 id, TSftpPacketType type, QByteArray &bytes)
{
    TSftpReply reply;
    if (TSftpStatus status = typedReply(packet, id, type, reply); !status.ok())
        return status;
    bytes = std::move(reply.bytes);
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::attrsRequest(TSftpWriter &packet, quint32 id, TSftpAttrs &attrs)
{
    TSftpReply reply;
    if (TSftpStatus status = typedReply(packet, id, TSftpPacketType::Attrs, reply); !status.ok())
        return status;
    attrs = reply.attrs;
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::realPath(const QString &path, QString &resolved)
{
    if (!CheckRemotePaths({path}))
        return NulInPathError();
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Realpath, id);
    packet.string(pathBytes(path));
    TSftpReply reply;
    if (TSftpStatus status = typedReply(packet, id, TSftpPacketType::Name, reply); !status.ok())
        return status;
    if (reply.names.size() != 1)
        return protocolError(u"REALPATH answered with %1 names"_s.arg(reply.names.size()));
    resolved = QString::fromUtf8(reply.names.first().name);
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::stat(const QString &path, TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Stat, id);
    packet.string(pathBytes(path));
    return CheckRemotePaths({path}) ? attrsRequest(packet, id, attrs) : NulInPathError();
}

TSftpStatus TSftpWireClient::lstat(const QString &path, TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Lstat, id);
    packet.string(pathBytes(path));
    return CheckRemotePaths({path}) ? attrsRequest(packet, id, attrs) : NulInPathError();
}

TSftpStatus TSftpWireClient::fstat(const QByteArray &handle, TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Fstat, id);
    packet.string(handle);
    return attrsRequest(packet, id, attrs);
}

TSftpStatus TSftpWireClient::setStat(const QString &path, const TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Setstat, id);
    packet.string(pathBytes(path)).attrs(attrs);
    return CheckRemotePaths({path}) ? statusRequest(packet, id) : NulInPathError();
}

TSftpStatus TSftpWireClient::fsetStat(const QByteArray &handle, const TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Fsetstat, id);
    packet.string(handle).attrs(attrs);
    return statusRequest(packet, id);
}

TSftpStatus TSftpWireClient::setTimes(const QString &path, quint32 atime, quint32 mtime)
{
    return setStat(path, TSftpAttrs::times(atime, mtime));
}

TSftpStatus TSftpWireClient::openDir(const QString &path, QByteArray &handle)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Opendir, id);
    packet.string(pathBytes(path));
    return CheckRemotePaths({path}) ? bytesReply(packet, id, TSftpPacketType::Handle, handle) : NulInPathError();
}

TSftpStatus TSftpWireClient::readDir(const QByteArray &handle, QList<TSftpName> &names, bool &end)
{
    end = false;
    names.clear();
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Readdir, id);
    packet.string(handle);
    TSftpReply reply;
    TSftpStatus status = typedReply(packet, id, TSftpPacketType::Name, reply);
    if (status.kind == TSftpErrorKind::Refused && status.fxCode == fx::Eof) {
        end = true;
        return TSftpStatus::success();
    }
    names = std::move(reply.names);
    return status;
}

TSftpStatus TSftpWireClient::makeDir(const QString &path, const TSftpAttrs &attrs)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Mkdir, id);
    packet.string(pathBytes(path)).attrs(attrs);
    return CheckRemotePaths({path}) ? statusRequest(packet, id) : NulInPathError();
}

TSftpStatus TSftpWireClient::removeDir(const QString &path)
{
    return pathRequest(TSftpPacketType::Rmdir, path);
}

TSftpStatus TSftpWireClient::remove(const QString &path)
{
    return pathRequest(TSftpPacketType::Remove, path);
}

TSftpStatus TSftpWireClient::rename(const QString &from, const QString &to)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Rename, id);
    packet.string(pathBytes(from)).string(pathBytes(to));
    return CheckRemotePaths({from, to}) ? statusRequest(packet, id) : NulInPathError();
}

TSftpStatus TSftpWireClient::posixRename(const QString &from, const QString &to)
{
    if (!CheckRemotePaths({from, to}))
        return NulInPathError();
    if (!offers(ext::PosixRename))
        return TSftpStatus::fail(TSftpErrorKind::Unsupported, u"The server does not offer posix-rename"_s);
    quint32 id = 0;
    TSftpWriter packet = extended(ext::PosixRename, id);
    packet.string(pathBytes(from)).string(pathBytes(to));
    return statusRequest(packet, id);
}

TSftpStatus TSftpWireClient::statVfs(const QString &path, TSftpStatVfs &vfs)
{
    if (!CheckRemotePaths({path}))
        return NulInPathError();
    if (!offers(ext::StatVfs))
        return TSftpStatus::fail(TSftpErrorKind::Unsupported, u"The server does not offer statvfs"_s);
    quint32 id = 0;
    TSftpWriter packet = extended(ext::StatVfs, id);
    packet.string(pathBytes(path));
    QByteArray bytes;
    if (TSftpStatus status = bytesReply(packet, id, TSftpPacketType::ExtendedReply, bytes); !status.ok())
        return status;
    TSftpReader reader(bytes);
    for (quint64 *field : {&vfs.blockSize, &vfs.fragmentSize, &vfs.blocks, &vfs.freeBlocks, &vfs.availableBlocks,
                           &vfs.files, &vfs.freeFiles, &vfs.availableFiles, &vfs.fsid, &vfs.flags, &vfs.nameMax}) {
        if (!reader.u64(*field))
            return protocolError(u"damaged statvfs@openssh.com reply"_s);
    }
    return TSftpStatus::success();
}

TSftpStatus TSftpWireClient::open(const QString &path, quint32 openFlags, const TSftpAttrs &attrs, QByteArray &handle)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Open, id);
    packet.string(pathBytes(path)).u32(openFlags).attrs(attrs);
    return CheckRemotePaths({path}) ? bytesReply(packet, id, TSftpPacketType::Handle, handle) : NulInPathError();
}

TSftpStatus TSftpWireClient::closeHandle(const QByteArray &handle)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Close, id);
    packet.string(handle);
    return statusRequest(packet, id);
}

TSftpStatus TSftpWireClient::read(const QByteArray &handle, quint64 offset, quint32 length, QByteArray &data, bool &end)
{
    end = false;
    data.clear();
    length = std::min(length, m_readLength);
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Read, id);
    packet.string(handle).u64(offset).u32(length);
    TSftpReply reply;
    TSftpStatus status = typedReply(packet, id, TSftpPacketType::Data, reply);
    if (status.kind == TSftpErrorKind::Refused && status.fxCode == fx::Eof) {
        end = true;
        return TSftpStatus::success();
    }
    if (status.ok() && reply.bytes.size() > qsizetype(length))
        return protocolError(u"READ answered with more data than asked for"_s);
    data = std::move(reply.bytes);
    return status;
}

TSftpStatus TSftpWireClient::write(const QByteArray &handle, quint64 offset, QByteArrayView data)
{
    quint32 id = 0;
    TSftpWriter packet = request(TSftpPacketType::Write, id);
    packet.string(handle).u64(offset).string(data);
    return statusRequest(packet, id);
}

TSftpStatus TSftpWireClient::fsync(const QByteArray &handle)
{
    if (!offers(ext::Fsync))
        return TSftpStatus::fail(TSftpErrorKind::Unsupported, u"The server does not offer fsync"_s);
    quint32 id = 0;
    TSftpWriter packet = extended(ext::Fsync, id);
    packet.string(handle);
    return statusRequest(packet, id);
}

} // namespace relayon::sftp
