/*
 * Runs file operations over SFTP on an already open SSH session, using libssh2. open must succeed
 * before the other operations, since they hand m_sftp to the library, and the session object must
 * outlive the client. Calls that talk to the server go through the session's repeat functions,
 * because a call that would block has to be made again with the same arguments. Results come back
 * as TSshError values, to which lastError adds the server's own status for protocol failures.
 */
#include "sftp/SftpClient.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QFile>
#include <QTimeZone>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

// The library sends a write of this size as many requests in flight, which
// is what SFTP needs for speed; the answer to each one comes later.
constexpr qint64 kWriteChunk = 1024 * 1024;
// Octal permissions asked for new files and folders: the owner may write, others may only read or
// enter.
constexpr int kFileMode = 0644;
constexpr int kFolderMode = 0755;

QString sftpStatusText(unsigned long status)
{
    switch (status) {
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
        return tx("No such file or folder");
    case LIBSSH2_FX_PERMISSION_DENIED:
    case LIBSSH2_FX_WRITE_PROTECT:
        return tx("Permission denied");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return tx("The file exists");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return tx("The server's disk is full");
    default:
        return SafeFormat(tx("The server refused (SFTP status %u)"), {quint32(status)});
    }
}

} // namespace

TSshError TSftpClient::lastError(int rc) const
{
    TSshError error = m_session.lastError(rc);
    // This code says only that the SFTP layer failed; the server's reason is kept with the SFTP
    // handle and must be fetched before another operation replaces it.
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && m_sftp) {
        error.sftpStatus = libssh2_sftp_last_error(m_sftp.get());
        error.text = sftpStatusText(error.sftpStatus);
    }
    return error;
}

TSshError TSftpClient::open()
{
    m_sftp.reset(m_session.repeatForPointer<LIBSSH2_SFTP>([this] { return libssh2_sftp_init(m_session.handle()); }));
    return m_sftp ? TSshError{} : m_session.lastError();
}

void TSftpClient::close()
{
    if (m_sftp && m_session.isOpen()) {
        // Ownership is given up first, so the smart pointer's deleter cannot act on the same
        // handle again after the shutdown. Without an open session only the reset below is left.
        LIBSSH2_SFTP *sftp = m_sftp.release();
        (void)m_session.repeat([sftp] { return libssh2_sftp_shutdown(sftp); });
    }
    m_sftp.reset();
}

TSshError TSftpClient::closeHandle(TSftpHandlePtr &handle)
{
    // The caller's pointer is empty from here on, even if the close fails, so the handle is not
    // closed twice.
    LIBSSH2_SFTP_HANDLE *h = handle.release();
    const int rc = m_session.repeat([h] { return libssh2_sftp_close_handle(h); });
    return rc == 0 ? TSshError{} : lastError(rc);
}

TSshError TSftpClient::stat(const QString &path, bool &isFolder, qint64 &size)
{
    // The library takes lengths in UTF-8 bytes, not characters, and the array must outlive the
    // repeated calls that point into it.
    const QByteArray p = path.toUtf8();
    LIBSSH2_SFTP_ATTRIBUTES attributes{};
    const int rc = m_session.repeat([&] {
        return libssh2_sftp_stat_ex(m_sftp.get(), p.constData(), unsigned(p.size()), LIBSSH2_SFTP_STAT, &attributes);
    });
    if (rc != 0)
        return lastError(rc);
    // Servers may leave attributes out: without permissions the path counts as no folder, without
    // a size it counts as 0 bytes.
    isFolder = (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && LIBSSH2_SFTP_S_ISDIR(attributes.permissions);
    size = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : 0;
    return {};
}

TSshError TSftpClient::makeFolder(const QString &path)
{
    const QByteArray p = path.toUtf8();
    const int rc = m_session.repeat(
        [&] { return libssh2_sftp_mkdir_ex(m_sftp.get(), p.constData(), unsigned(p.size()), kFolderMode); });
    return rc == 0 ? TSshError{} : lastError(rc);
}

TSshError TSftpClient::list(const QString &folder, QList<TRemoteEntry> &entries)
{
    entries.clear();
    // Empty means the login folder, which SFTP reaches as ".".
    const QByteArray p = (folder.isEmpty() ? u"."_s : folder).toUtf8();
    TSftpHandlePtr dir(m_session.repeatForPointer<LIBSSH2_SFTP_HANDLE>([&] {
        return libssh2_sftp_open_ex(m_sftp.get(), p.constData(), unsigned(p.size()), 0, 0, LIBSSH2_SFTP_OPENDIR);
    }));
    if (!dir)
        return lastError(LIBSSH2_ERROR_SFTP_PROTOCOL);
    char name[1024];
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        const int rc = m_session.repeat([&] {
            return libssh2_sftp_readdir_ex(dir.get(), name, sizeof name, nullptr, 0, &attributes);
        });
        if (rc == 0)
            break;
        if (rc < 0) {
            // Read before the close, whose own status could overwrite it.
            const TSshError error = lastError(rc);
            (void)closeHandle(dir);
            return error;
        }
        // Entries without permissions are kept, as are symbolic links, whose target is not looked
        // at.
        const bool isFile = !(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
            || LIBSSH2_SFTP_S_ISREG(attributes.permissions) || LIBSSH2_SFTP_S_ISLNK(attributes.permissions);
        if (!isFile)
            continue;
        // A positive rc is the name's length in bytes, so no terminator is relied on.
        TRemoteEntry entry{QString::fromUtf8(name, rc), 0, {}};
        if (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE)
            entry.size = qint64(attributes.filesize);
        if (attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(qint64(attributes.mtime), QTimeZone::utc());
        entries.append(entry);
    }
    // A failed close makes the listing an error even though `entries` is filled.
    return closeHandle(dir);
}

TSshError TSftpClient::remove(const QString &path)
{
    const QByteArray p = path.toUtf8();
    const int rc =
        m_session.repeat([&] { return libssh2_sftp_unlink_ex(m_sftp.get(), p.constData(), unsigned(p.size())); });
    return rc == 0 ? TSshError{} : lastError(rc);
}

TSshError TSftpClient::rename(const QString &from, const QString &to)
{
    const QByteArray f = from.toUtf8();
    const QByteArray t = to.toUtf8();
    const int rc = m_session.repeat([&] {
        return libssh2_sftp_rename_ex(m_sftp.get(), f.constData(), unsigned(f.size()), t.constData(),
                                      unsigned(t.size()),
                                      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC
                                          | LIBSSH2_SFTP_RENAME_NATIVE);
    });
    return rc == 0 ? TSshError{} : lastError(rc);
}

TSshError TSftpClient::setTimes(const QString &path, const QDateTime &modified)
{
    const QByteArray p = path.toUtf8();
    LIBSSH2_SFTP_ATTRIBUTES attributes{};
    attributes.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    attributes.mtime = static_cast<unsigned long>(modified.toSecsSinceEpoch());
    // One flag covers both times, so the access time is sent too and must not stay 0.
    attributes.atime = attributes.mtime;
    const int rc = m_session.repeat([&] {
        return libssh2_sftp_stat_ex(m_sftp.get(), p.constData(), unsigned(p.size()), LIBSSH2_SFTP_SETSTAT,
                                    &attributes);
    });
    return rc == 0 ? TSshError{} : lastError(rc);
}

TSshError TSftpClient::upload(const QString &source, const QString &path, qint64 offset,
                              const std::function<void(qint64, qint64)> &progress)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {kSshLocalReadError, 0, file.errorString()};
    const qint64 total = file.size();
    const QByteArray p = path.toUtf8();
    // Truncating at a later offset would throw away the bytes a resumed upload builds on.
    const unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | (offset == 0 ? LIBSSH2_FXF_TRUNC : 0);
    TSftpHandlePtr handle(m_session.repeatForPointer<LIBSSH2_SFTP_HANDLE>([&] {
        return libssh2_sftp_open_ex(m_sftp.get(), p.constData(), unsigned(p.size()), flags, kFileMode,
                                    LIBSSH2_SFTP_OPENFILE);
    }));
    if (!handle)
        return lastError(LIBSSH2_ERROR_SFTP_PROTOCOL);
    // Only moves the position for the next write; without it a resumed upload would write over the
    // start of the file.
    libssh2_sftp_seek64(handle.get(), quint64(offset));
    // Cancelling is switched on for the transfer loop and off again before the handle is closed.
    m_session.setCancellable(true);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kWriteChunk));
    qint64 done = offset;
    TSshError error;
    // Called before any byte is sent, which tells TSftpRemoteTarget::upload that the file is open
    // and, from offset 0, emptied.
    progress(done, total);
    while (error.ok()) {
        const qint64 got = file.read(buffer.get(), kWriteChunk);
        if (got < 0) {
            error = {kSshLocalReadError, 0, file.errorString()};
            break;
        }
        if (got == 0)
            break;
        // A write may take only part of the chunk: if 30000 of 1048576 bytes are accepted, the
        // next one starts at 30000 with 1018576 left.
        for (qint64 sent = 0; sent < got && error.ok();) {
            // The library wants the same buffer again after it would block.
            const char *data = buffer.get() + sent;
            const size_t count = size_t(got - sent);
            const int rc = m_session.repeat([&] { return int(libssh2_sftp_write(handle.get(), data, count)); });
            if (rc < 0) {
                error = lastError(rc);
                break;
            }
            sent += rc;
            done += rc;
            progress(done, total);
        }
    }
    m_session.setCancellable(false);
    // A broken connection cannot close the handle; the server does.
    if (!error.ok()) {
        if (!error.connectionLost() && error.code != kSshCancelled)
            (void)closeHandle(handle);
        return error;
    }
    // The server answers the last writes and the close only now.
    return closeHandle(handle);
}

} // namespace relayon::sftp
