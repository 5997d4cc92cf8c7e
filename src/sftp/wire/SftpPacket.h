// sftp/wire/: the SFTP protocol (version 3 with OpenSSH's extensions) over
// two file descriptors, those of an ssh process: packets, the channel and
// the client. May use platform/ and base/ only.

#pragma once

#include "sftp/wire/SftpConstants.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

#include <utility>

namespace relayon::sftp {

using TSftpExtensionPair = std::pair<QByteArray, QByteArray>;

// A file's attributes; only the fields whose flag is set mean anything.
struct TSftpAttrs {
    quint32 flags = 0;
    quint64 size = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    quint32 permissions = 0;
    quint32 atime = 0;
    quint32 mtime = 0;
    QList<TSftpExtensionPair> extended;

    bool has(quint32 flag) const { return (flags & flag) != 0; }
    static TSftpAttrs times(quint32 atime, quint32 mtime);
    static TSftpAttrs mode(quint32 permissions);
};

// One entry of a NAME reply.
struct TSftpName {
    QByteArray name;
    QByteArray longName;
    TSftpAttrs attrs;
};

// A reply from the server, decoded as far as its type says. `id` is the
// request's; `bytes` is the handle of HANDLE, the data of DATA and what
// follows the id in EXTENDED_REPLY.
struct TSftpReply {
    TSftpPacketType type = TSftpPacketType::Status;
    quint32 id = 0;
    quint32 code = 0;       // STATUS
    QByteArray message;     // STATUS, raw
    QByteArray bytes;       // HANDLE, DATA, EXTENDED_REPLY
    QList<TSftpName> names; // NAME
    TSftpAttrs attrs;       // ATTRS
};

// The server's VERSION packet.
struct TSftpVersion {
    quint32 version = 0;
    QList<TSftpExtensionPair> extensions;
};

// Builds one packet: the length comes first and is filled in by finish().
class TSftpWriter {
public:
    // `expectedSize`: what the packet will hold, so that it grows once.
    explicit TSftpWriter(TSftpPacketType type, qsizetype expectedSize = 64);
    TSftpWriter &u8(quint8 value);
    TSftpWriter &u32(quint32 value);
    TSftpWriter &u64(quint64 value);
    TSftpWriter &string(QByteArrayView bytes);
    // A string of at most `capacity` bytes that `fill` writes in place, so
    // that a file's data is not copied once more on its way into a packet.
    // `fill` returns how many bytes it wrote, or a negative number for a
    // failure, which leaves the packet as it was; so does 0. Returns what
    // `fill` returned.
    qint64 stringInPlace(qint64 capacity, const std::function<qint64(char *, qint64)> &fill);
    TSftpWriter &attrs(const TSftpAttrs &attrs);
    QByteArray finish();

private:
    QByteArray m_bytes;
};

// Reads a packet's fields, checking every read against what is there: a
// read past the end fails and leaves the reader failed, so a damaged
// packet gives an error and never a read outside it.
class TSftpReader {
public:
    explicit TSftpReader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool u8(quint8 &value);
    bool u32(quint32 &value);
    bool u64(quint64 &value);
    bool string(QByteArray &value);
    bool attrs(TSftpAttrs &value);
    qsizetype remaining() const { return m_failed ? 0 : m_bytes.size() - m_pos; }
    bool failed() const { return m_failed; }
    QByteArrayView rest() const { return m_bytes.sliced(m_pos); }

private:
    bool take(qsizetype size, const char *&where);

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// A packet's payload (its type byte onwards, the length taken off) as a
// reply of the server; false with `why` set when the type is not a reply
// or the fields do not fit.
bool DecodeReply(QByteArrayView payload, TSftpReply &reply, QString &why);
bool DecodeVersion(QByteArrayView payload, TSftpVersion &version, QString &why);

} // namespace relayon::sftp
