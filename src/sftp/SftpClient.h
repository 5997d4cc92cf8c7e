#pragma once

#include "remote/RemoteTarget.h"
#include "sftp/SshSession.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace relayon::sftp {

// The SFTP subsystem of an open session: the file operations a remote
// target needs, on paths as the server reads them (relative ones from the
// login folder).
class TSftpClient {
public:
    explicit TSftpClient(TSshSession &session) : m_session(session) {}
    ~TSftpClient() { close(); }
    TSftpClient(const TSftpClient &) = delete;
    TSftpClient &operator=(const TSftpClient &) = delete;

    TSshError open();
    void close();
    bool isOpen() const { return m_sftp != nullptr; }

    // Ok with `isFolder` false when the path exists as something else;
    // an error when it does not exist.
    TSshError stat(const QString &path, bool &isFolder, qint64 &size);
    TSshError makeFolder(const QString &path);
    // The files (no folders) of a folder.
    TSshError list(const QString &folder, QList<TRemoteEntry> &entries);
    TSshError remove(const QString &path);
    // Fails when `to` exists on servers of protocol version 3 (OpenSSH).
    TSshError rename(const QString &from, const QString &to);
    TSshError setTimes(const QString &path, const QDateTime &modified);

    // Writes the local file from byte `offset` on into `path`, which is
    // made or, from offset 0, emptied first. Several writes are in flight
    // at a time. `progress` gets the bytes of the file that are on the
    // server.
    TSshError upload(const QString &source, const QString &path, qint64 offset,
                     const std::function<void(qint64 done, qint64 total)> &progress);

private:
    TSshError lastError(int rc) const;
    TSshError closeHandle(TSftpHandlePtr &handle);

    TSshSession &m_session;
    TSftpPtr m_sftp;
};

} // namespace relayon::sftp
