#pragma once

#include "sftp/wire/SftpChannel.h"
#include "sftp/wire/SftpPacket.h"

#include <QHash>
#include <QIODevice>
#include <QSet>

#include <functional>
#include <initializer_list>
#include <optional>

namespace relayon::sftp {

struct TSftpClientSettings {
    int requestTimeoutMs = 60000; // each request, and an upload between two acknowledged writes
    int maxListingEntries = 100000;
    qint64 maxListingBytes = 64LL * 1024 * 1024;
    int uploadWindow = 64;                         // writes in flight
    qint64 maxBytesInFlight = 8LL * 1024 * 1024;   // and the bytes they carry
    quint32 defaultWriteLength = 32 * 1024;        // when the server states no limits
};

// The server's limits@openssh.com answer; 0 means "no limit stated".
struct TSftpLimits {
    quint64 maxPacketLength = 0;
    quint64 maxReadLength = 0;
    quint64 maxWriteLength = 0;
    quint64 maxOpenHandles = 0;
};

// The statvfs@openssh.com answer, the fields of statvfs(3).
struct TSftpStatVfs {
    quint64 blockSize = 0;
    quint64 fragmentSize = 0;
    quint64 blocks = 0;
    quint64 freeBlocks = 0;
    quint64 availableBlocks = 0;
    quint64 files = 0;
    quint64 freeFiles = 0;
    quint64 availableFiles = 0;
    quint64 fsid = 0;
    quint64 flags = 0;
    quint64 nameMax = 0;

    quint64 availableBytes() const { return availableBlocks * fragmentSize; }
};

struct TSftpDirEntry {
    QString name;       // as UTF-8
    QByteArray rawName; // the server's bytes
    TSftpAttrs attrs;
};

struct TSftpListing {
    QList<TSftpDirEntry> entries; // without "." and ".."
    int dropped = 0;              // names not acted on: '/', NUL or control characters in them
};

struct TSftpUploadOptions {
    // The server holds this many bytes of the file already: it is opened
    // without truncating and written from here on.
    quint64 remoteOffset = 0;
    std::optional<quint32> permissions; // for a file the upload creates
    bool fsync = true;                  // when the server offers fsync@openssh.com
    // Bytes of this upload the server has acknowledged (the offset not counted).
    std::function<void(qint64)> onProgress;
};

// The SFTP client over one channel: one function per request, each
// blocking until its reply (matched by request id) or its time limit.
// Failures come back as values; one of the stream itself (Broken,
// Timeout, Cancelled, Protocol) ends the session, later calls give it again.
class TSftpWireClient {
public:
    // Owns both descriptors: ssh's standard input and standard output.
    TSftpWireClient(TUniqueFd toServer, TUniqueFd fromServer);
    TSftpWireClient(const TSftpWireClient &) = delete;
    TSftpWireClient &operator=(const TSftpWireClient &) = delete;

    TSftpClientSettings &settings() { return m_settings; }
    void setHooks(TSftpWaitHooks hooks) { m_channel.setHooks(std::move(hooks)); }

    // INIT and VERSION, then the server's limits where it offers them.
    TSftpStatus start();
    const TSftpVersion &serverVersion() const { return m_version; }
    bool offers(const char *extension) const;
    const std::optional<TSftpLimits> &limits() const { return m_limits; }
    quint32 writeLength() const { return m_writeLength; }
    quint32 readLength() const { return m_readLength; }
    // How many files may be open at once on this session; 0: not stated.
    quint64 maxOpenHandles() const { return m_limits ? m_limits->maxOpenHandles : 0; }
    bool isOpen() const { return m_channel.isOpen(); }
    qint64 bytesSent() const { return m_channel.bytesSent(); }
    void close() { m_channel.close(); }

    TSftpStatus realPath(const QString &path, QString &resolved);
    TSftpStatus stat(const QString &path, TSftpAttrs &attrs);
    TSftpStatus lstat(const QString &path, TSftpAttrs &attrs);
    TSftpStatus fstat(const QByteArray &handle, TSftpAttrs &attrs);
    TSftpStatus setStat(const QString &path, const TSftpAttrs &attrs);
    TSftpStatus fsetStat(const QByteArray &handle, const TSftpAttrs &attrs);
    TSftpStatus setTimes(const QString &path, quint32 atime, quint32 mtime);

    TSftpStatus openDir(const QString &path, QByteArray &handle);
    // One batch of names; `end` when the server has no more.
    TSftpStatus readDir(const QByteArray &handle, QList<TSftpName> &names, bool &end);
    // The whole folder, capped by the settings' entries and bytes.
    TSftpStatus list(const QString &path, TSftpListing &listing);

    TSftpStatus makeDir(const QString &path, const TSftpAttrs &attrs = {});
    TSftpStatus removeDir(const QString &path);
    TSftpStatus remove(const QString &path);
    // Fails where `to` exists (version 3's RENAME).
    TSftpStatus rename(const QString &from, const QString &to);
    // Replaces `to` in one step; Unsupported when not offered.
    TSftpStatus posixRename(const QString &from, const QString &to);
    TSftpStatus statVfs(const QString &path, TSftpStatVfs &vfs);

    TSftpStatus open(const QString &path, quint32 openFlags, const TSftpAttrs &attrs, QByteArray &handle);
    // CLOSE, for files and folders alike.
    TSftpStatus closeHandle(const QByteArray &handle);
    TSftpStatus read(const QByteArray &handle, quint64 offset, quint32 length, QByteArray &data, bool &end);
    TSftpStatus write(const QByteArray &handle, quint64 offset, QByteArrayView data);
    // Unsupported when not offered.
    TSftpStatus fsync(const QByteArray &handle);

    // Sends `source` from its current position to its end into
    // `remotePath` at `options.remoteOffset`, with several writes in
    // flight; fsync before close where offered.
    TSftpStatus upload(QIODevice &source, const QString &remotePath, const TSftpUploadOptions &options);

private:
    friend class TSftpUpload;

    // A request packet of `type` with a new id, and the id.
    TSftpWriter request(TSftpPacketType type, quint32 &id, qsizetype expectedSize = 64);
    TSftpWriter extended(const char *name, quint32 &id);
    TSftpStatus submit(TSftpWriter &packet, quint32 id, const QDeadlineTimer &deadline);
    // The reply to any request in flight.
    TSftpStatus receiveAny(TSftpReply &reply, const QDeadlineTimer &deadline);
    TSftpStatus awaitReply(quint32 id, TSftpReply &reply, const QDeadlineTimer &deadline);
    TSftpStatus exchange(TSftpWriter &packet, quint32 id, TSftpReply &reply);
    // A request answered by STATUS alone.
    // The reply of `type` a request expects, or the STATUS that refuses it.
    TSftpStatus expect(const TSftpReply &reply, TSftpPacketType type);
    TSftpStatus statusRequest(TSftpWriter &packet, quint32 id);
    TSftpStatus pathRequest(TSftpPacketType type, const QString &path);
    TSftpStatus typedReply(TSftpWriter &packet, quint32 id, TSftpPacketType type, TSftpReply &reply);
    // The HANDLE, DATA or EXTENDED_REPLY a request expects: its bytes.
    TSftpStatus bytesReply(TSftpWriter &packet, quint32 id, TSftpPacketType type, QByteArray &bytes);
    TSftpStatus attrsRequest(TSftpWriter &packet, quint32 id, TSftpAttrs &attrs);
    TSftpStatus queryLimits();
    TSftpStatus protocolError(const QString &why);
    QDeadlineTimer requestDeadline() const { return QDeadlineTimer(m_settings.requestTimeoutMs); }

    TSftpClientSettings m_settings;
    TSftpChannel m_channel;
    TSftpVersion m_version;
    std::optional<TSftpLimits> m_limits;
    quint32 m_nextId = 1;
    QSet<quint32> m_inFlight;
    QHash<quint32, TSftpReply> m_early; // replies that came before the one waited for
    quint32 m_writeLength = 32 * 1024;
    quint32 m_readLength = 32 * 1024;
    bool m_started = false;
};

// Whether the paths may go to the server at all.
bool CheckRemotePaths(std::initializer_list<QString> paths);
// What a request whose path may not go gives back: Local, nothing sent.
TSftpStatus NulInPathError();
// A STATUS reply as a status: OK is success.
TSftpStatus StatusOfReply(const TSftpReply &reply);

} // namespace relayon::sftp
