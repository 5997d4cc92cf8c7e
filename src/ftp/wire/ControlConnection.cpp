#include "ftp/wire/ControlConnection.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

// A hostile server must not make the client buffer without end.
constexpr qsizetype kMaxLineLength = 64 * 1024;
constexpr int kMaxReplyLines = 100000;

// "ddd-" or "ddd " at the start of a line.
bool replyCode(const QString &line, int &code, bool &last)
{
    if (line.size() < 3 || !line[0].isDigit() || !line[1].isDigit() || !line[2].isDigit())
        return false;
    if (line.size() > 3 && line[3] != u'-' && line[3] != u' ')
        return false;
    code = line.left(3).toInt();
    last = line.size() == 3 || line[3] == u' ';
    return true;
}

} // namespace

void TControlConnection::attach(std::unique_ptr<TByteStream> stream)
{
    m_stream = std::move(stream);
    m_buffer.clear();
}

std::unique_ptr<TByteStream> TControlConnection::detach()
{
    return std::move(m_stream);
}

bool TControlConnection::isAlive() const
{
    return m_stream && m_stream->socket().isAlive();
}

void TControlConnection::close()
{
    if (m_stream)
        m_stream->socket().close();
    m_stream.reset();
    m_buffer.clear();
}

TFtpStatus TControlConnection::send(const QString &command, int timeoutMs)
{
    if (!m_stream)
        return TFtpStatus::fail(TFtpErrorKind::Closed, u"Not connected."_s);
    if (onSent)
        onSent(command);
    const QByteArray bytes = (m_utf8 ? command.toUtf8() : command.toLatin1()) + "\r\n";
    return m_stream->write(bytes.constData(), bytes.size(), timeoutMs);
}

TFtpStatus TControlConnection::readLine(QString &line, int timeoutMs)
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            QByteArray raw = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (raw.endsWith('\r'))
                raw.chop(1);
            line = m_utf8 ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
            if (onReceived)
                onReceived(line);
            return TFtpStatus::success();
        }
        if (m_buffer.size() > kMaxLineLength)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"The server sent a line that is too long."_s);
        if (!m_stream)
            return TFtpStatus::fail(TFtpErrorKind::Closed, u"Not connected."_s);
        char chunk[4096];
        qint64 got = 0;
        TFtpStatus status = m_stream->read(chunk, sizeof chunk, got, timeoutMs);
        if (!status.ok())
            return status;
        if (got == 0)
            return TFtpStatus::fail(TFtpErrorKind::Closed, u"Connection closed gracefully."_s);
        m_buffer.append(chunk, got);
    }
}

TFtpStatus TControlConnection::readReply(TFtpReply &reply, int timeoutMs)
{
    reply = {};
    QString line;
    TFtpStatus status = readLine(line, timeoutMs);
    if (!status.ok())
        return status;
    bool last = false;
    if (!replyCode(line, reply.code, last))
        return TFtpStatus::fail(TFtpErrorKind::Other, u"Invalid reply from the server: "_s + line.left(200));
    reply.lines << line.mid(4);
    while (!last) {
        if (reply.lines.size() > kMaxReplyLines)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"The server's reply has too many lines."_s);
        status = readLine(line, timeoutMs);
        if (!status.ok())
            return status;
        int code = 0;
        bool end = false;
        if (replyCode(line, code, end) && code == reply.code && end) {
            if (line.size() > 4)
                reply.lines << line.mid(4);
            last = true;
        } else {
            reply.lines << line;
        }
    }
    m_last = reply;
    return TFtpStatus::success();
}

TFtpStatus TControlConnection::exchange(const QString &command, TFtpReply &reply, int timeoutMs)
{
    TFtpStatus status = send(command, timeoutMs);
    if (!status.ok())
        return status;
    return readReply(reply, timeoutMs);
}

} // namespace relayon::ftp
