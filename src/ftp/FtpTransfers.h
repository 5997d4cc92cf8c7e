#pragma once

#include "ftp/FtpSession.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>

namespace relayon {

// The uploads and downloads of the program's FTP client. A run that the
// connection cuts or that times out is made again after a reconnect, at
// most kMaxReconnects times and never after abort(). A failure carries its
// error code of base/ErrorCodes.
class TFtpTransfers {
public:
    // Connects again and returns to the client's folder; with `onlyIfLost`
    // a connection that stands is kept.
    using TReconnect = std::function<TFtpStatus(bool onlyIfLost)>;

    TFtpTransfers(TFtpSession &session, TReconnect reconnect);

    // `remote` is the name as the server gets it. Without `append` a run
    // after a cut goes on from the size the server has of the file when it
    // can restart a stream (REST STREAM) and the source can seek; other
    // runs send from where `source` stood at the start.
    TFtpStatus put(QIODevice &source, const QString &remote, bool append);
    // Writes from where `dest` stands; a run again starts there anew.
    TFtpStatus get(const QString &remote, QIODevice &dest);
    // Makes the transfer that runs, or the next one when none runs yet,
    // the last attempt and ends its waits. It holds until clearAbort():
    // a Cancel that comes while the transfer is still being started must
    // not be lost.
    void abort()
    {
        m_aborted = true;
        m_session.setTransferAborted(true);
    }
    // Before the work of a new upload or download begins.
    void clearAbort()
    {
        m_aborted = false;
        m_session.setTransferAborted(false);
    }

private:
    // The error code of one run, 0 when it went through; `final` set says
    // another run would not help.
    using TTransferCode = std::function<int(const TFtpStatus &status, bool &final)>;
    TFtpStatus run(const std::function<TFtpStatus()> &attempt, const TTransferCode &codeOf);
    // How many bytes of the upload from `start` of `source` the server
    // holds and keeps; 0 to send it all again.
    qint64 resumeOffset(const QIODevice &source, qint64 start, const QString &remote);

    TFtpSession &m_session;
    TReconnect m_reconnect;
    std::atomic<bool> m_aborted{false};
};

} // namespace relayon
