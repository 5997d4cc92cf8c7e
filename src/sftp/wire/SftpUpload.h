#pragma once

#include "sftp/wire/SftpWireClient.h"

namespace relayon::sftp {

// One upload of TSftpWireClient::upload: the open file, the writes in
// flight and the first failure. Writes go out while the window has room
// and acknowledgements are taken as they come, in any order.
class TSftpUpload {
public:
    TSftpUpload(TSftpWireClient &client, QIODevice &source, const TSftpUploadOptions &options);
    TSftpStatus run(const QString &remotePath);

private:
    TSftpStatus openRemote(const QString &remotePath);
    // Sends writes until the window is full, the source ends or an
    // acknowledgement is waiting.
    void fillWindow();
    void takeAcknowledgement();
    TSftpStatus finish();
    bool windowHasRoom() const;

    TSftpWireClient &m_client;
    QIODevice &m_source;
    const TSftpUploadOptions &m_options;
    QByteArray m_handle;
    QHash<quint32, qint64> m_writes; // request id, bytes
    qint64 m_bytesInFlight = 0;
    quint64 m_offset = 0;
    qint64 m_acknowledged = 0;
    bool m_sourceEnded = false;
    TSftpStatus m_failure;
    QDeadlineTimer m_deadline;
};

} // namespace relayon::sftp
