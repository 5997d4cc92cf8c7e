#include "sftp/wire/SftpUpload.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {

TSftpStatus TSftpWireClient::upload(QIODevice &source, const QString &remotePath, const TSftpUploadOptions &options)
{
    return TSftpUpload(*this, source, options).run(remotePath);
}

TSftpUpload::TSftpUpload(TSftpWireClient &client, QIODevice &source, const TSftpUploadOptions &options)
    : m_client(client), m_source(source), m_options(options), m_offset(options.remoteOffset)
{
}

TSftpStatus TSftpUpload::openRemote(const QString &remotePath)
{
    quint32 flags = openflag::Write | openflag::Create;
    if (m_options.remoteOffset == 0)
        flags |= openflag::Truncate;
    TSftpAttrs attrs;
    if (m_options.permissions)
        attrs = TSftpAttrs::mode(*m_options.permissions);
    return m_client.open(remotePath, flags, attrs, m_handle);
}

TSftpStatus TSftpUpload::run(const QString &remotePath)
{
    if (!m_source.isReadable())
        return TSftpStatus::fail(TSftpErrorKind::Local, u"The file to upload is not open for reading"_s);
    if (TSftpStatus status = openRemote(remotePath); !status.ok())
        return status;
    m_deadline = QDeadlineTimer(m_client.m_settings.requestTimeoutMs);
    for (;;) {
        if (m_failure.ok())
            fillWindow();
        if (m_writes.isEmpty() || !m_client.m_channel.isOpen())
            break;
        takeAcknowledgement();
    }
    return finish();
}

bool TSftpUpload::windowHasRoom() const
{
    const TSftpClientSettings &settings = m_client.m_settings;
    return m_writes.size() < std::max(1, settings.uploadWindow)
        && (m_writes.isEmpty() || m_bytesInFlight + m_client.writeLength() <= settings.maxBytesInFlight);
}

void TSftpUpload::fillWindow()
{
    while (!m_sourceEnded && windowHasRoom()) {
        if (TSftpStatus status = m_client.m_channel.checkHooks(); !status.ok()) {
            m_failure = status;
            return;
        }
        const qint64 length = m_client.writeLength();
        quint32 id = 0;
        TSftpWriter packet = m_client.request(TSftpPacketType::Write, id, 64 + m_handle.size() + length);
        packet.string(m_handle).u64(m_offset);
        const qint64 got = packet.stringInPlace(length, [this](char *to, qint64 size) { return m_source.read(to, size); });
        if (got <= 0) {
            m_sourceEnded = true;
            if (got < 0)
                m_failure = TSftpStatus::fail(TSftpErrorKind::Local, m_source.errorString());
            return;
        }
        if (TSftpStatus status = m_client.submit(packet, id, m_deadline); !status.ok()) {
            m_failure = status;
            return;
        }
        m_writes.insert(id, got);
        m_bytesInFlight += got;
        m_offset += quint64(got);
        if (m_client.m_channel.packetWaiting())
            return;
    }
}

void TSftpUpload::takeAcknowledgement()
{
    TSftpReply reply;
    TSftpStatus status = m_client.receiveAny(reply, m_deadline);
    if (status.ok() && !m_writes.contains(reply.id))
        status = m_client.protocolError(u"reply to request %1 during an upload"_s.arg(reply.id));
    if (status.ok())
        status = reply.type == TSftpPacketType::Status
                     ? StatusOfReply(reply)
                     : m_client.protocolError(u"STATUS expected, type %1 came"_s.arg(quint8(reply.type)));
    if (!status.ok()) {
        if (m_failure.ok())
            m_failure = status;
        m_writes.remove(reply.id);
        return;
    }
    const qint64 bytes = m_writes.take(reply.id);
    m_bytesInFlight -= bytes;
    m_acknowledged += bytes;
    // The time limit is between acknowledgements, not for the whole file.
    m_deadline = QDeadlineTimer(m_client.m_settings.requestTimeoutMs);
    if (m_options.onProgress)
        m_options.onProgress(m_acknowledged);
}

TSftpStatus TSftpUpload::finish()
{
    if (!m_client.m_channel.isOpen())
        return m_failure.ok() ? m_client.m_channel.failure() : m_failure;
    if (m_failure.ok() && m_options.fsync && m_client.offers(ext::Fsync))
        m_failure = m_client.fsync(m_handle);
    if (!m_client.m_channel.isOpen())
        return m_failure;
    const TSftpStatus closed = m_client.closeHandle(m_handle);
    return m_failure.ok() ? closed : m_failure;
}

} // namespace relayon::sftp
