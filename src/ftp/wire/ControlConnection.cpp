#include "ftp/wire/ControlConnection.h"

#include "platform/CodePage.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

// A hostile server must not make the client buffer without end: a line,
// a whole reply (its bytes as received, line ends included) and the number
// of its lines have a limit. A listing comes on a data connection, so no
// reply of the control connection is large.
constexpr qsizetype kMaxLineLength = 64 * 1024;
constexpr qsizetype kMaxReplyBytes = 1024 * 1024;
constexpr qsizetype kMaxReplyLines = 10000;

TFtpStatus notConnected()
{
    return TFtpStatus::fail(TFtpErrorKind::Closed, u"Not connected."_s);
}

TFtpStatus replyTooLong()
{
    return TFtpStatus::fail(TFtpErrorKind::Other, u"The server's reply is too long."_s);
}

// The command word for an error text; never the arguments, which may be a
// password.
QString commandWord(const QString &command)
{
    qsizetype n = 0;
    while (n < command.size() && n < 8 && command[n].isLetter() && command[n].unicode() < 0x80)
        ++n;
    return command.left(n);
}

// The first character of `text` that `codeSet` cannot express, for an
// error text that shows what to rename.
QString firstUnencodable(const QString &text, const QByteArray &codeSet)
{
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, length);
        if (!platform::encodeStrict(character, codeSet))
            return character.toString();
        i += length;
    }
    return {};
}

bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "ddd-" or "ddd " at the start of a line. Only ASCII digits: other digits
// of Unicode would read as the code 0.
bool replyCode(const QString &line, int &code, bool &last)
{
    if (line.size() < 3 || !asciiDigit(line[0]) || !asciiDigit(line[1]) || !asciiDigit(line[2]))
        return false;
    if (line.size() > 3 && line[3] != u'-' && line[3] != u' ')
        return false;
    code = line.left(3).toInt();
    last = line.size() == 3 || line[3] == u' ';
    return true;
}

// A number of at most three digits and at most 255, as in an address; -1
// for anything else.
int addressByte(QStringView digits)
{
    bool ok = false;
    const uint value = digits.size() <= 3 ? digits.toUInt(&ok) : 256;
    return ok && value <= 255 ? int(value) : -1;
}

} // namespace

std::optional<TPassiveAddress> ParsePasvReply(const TFtpReply &reply)
{
    // Servers differ in the words and brackets around the numbers.
    static const QRegularExpression numbers(u"(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"_s);
    const QRegularExpressionMatch m = numbers.match(reply.lines.join(u' '));
    if (!m.hasMatch())
        return std::nullopt;
    std::array<int, 6> bytes{};
    for (int i = 0; i < 6; ++i) {
        bytes[size_t(i)] = addressByte(m.capturedView(i + 1));
        if (bytes[size_t(i)] < 0)
            return std::nullopt;
    }
    TPassiveAddress address;
    address.host = u"%1.%2.%3.%4"_s.arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    address.port = quint16(bytes[4] * 256 + bytes[5]);
    if (address.port == 0)
        return std::nullopt;
    return address;
}

std::optional<quint16> ParseEpsvReply(const TFtpReply &reply)
{
    static const QRegularExpression port(u"\\|\\|\\|(\\d{1,5})\\|"_s);
    const QRegularExpressionMatch m = port.match(reply.firstLine());
    if (!m.hasMatch())
        return std::nullopt;
    const uint value = m.capturedView(1).toUInt();
    if (value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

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

QByteArray TControlConnection::codeSet() const
{
    if (m_utf8)
        return QByteArrayLiteral("UTF-8");
    return m_codeSet.isEmpty() ? platform::systemCodeSet() : m_codeSet;
}

QString TControlConnection::decode(QByteArrayView bytes) const
{
    return platform::decodeWith(bytes, codeSet());
}

TFtpStatus TControlConnection::send(const QString &command, int timeoutMs)
{
    if (!m_stream)
        return notConnected();
    const QByteArray charset = codeSet();
    std::optional<QByteArray> bytes = platform::encodeStrict(command, charset);
    if (!bytes)
        return TFtpStatus::fail(TFtpErrorKind::Charset,
                                u"The %1 command was not sent: the server's character set (%2) has no \"%3\"."_s.arg(
                                    commandWord(command), QString::fromLatin1(charset),
                                    firstUnencodable(command, charset)));
    return sendLine(std::move(*bytes), command, command, timeoutMs);
}

TFtpStatus TControlConnection::sendLine(QByteArray bytes, const QString &command, const QString &shown, int timeoutMs)
{
    // A line end inside a name or a setting would start a second command
    // the user never meant (a DELE followed by an RMD); NUL ends the
    // command early on some servers.
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        return TFtpStatus::fail(TFtpErrorKind::Other,
                                u"The %1 command was not sent: it holds a line break or a NUL character."_s.arg(
                                    commandWord(command)));
    if (onSent)
        onSent(shown);
    bytes += "\r\n";
    return m_stream->write(bytes.constData(), bytes.size(), timeoutMs);
}

TFtpStatus TControlConnection::readLine(QString &line, qsizetype &rawBytes, int timeoutMs)
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end > kMaxLineLength)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"The server sent a line that is too long."_s);
        if (end >= 0) {
            rawBytes = end + 1;
            QByteArray raw = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (raw.endsWith('\r'))
                raw.chop(1);
            line = decode(raw);
            if (onReceived)
                onReceived(line);
            return TFtpStatus::success();
        }
        if (m_buffer.size() > kMaxLineLength)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"The server sent a line that is too long."_s);
        if (!m_stream)
            return notConnected();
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
    if (!m_stream)
        return notConnected();
    // One time limit for the whole reply, not one for each read.
    const TSocketDeadline deadline(m_stream->socket(), timeoutMs);
    QString line;
    qsizetype bytes = 0;
    TFtpStatus status = readLine(line, bytes, timeoutMs);
    if (!status.ok())
        return status;
    bool last = false;
    if (!replyCode(line, reply.code, last))
        return TFtpStatus::fail(TFtpErrorKind::Other, u"Invalid reply from the server: "_s + line.left(200));
    reply.lines << line.mid(4);
    while (!last) {
        if (bytes > kMaxReplyBytes || reply.lines.size() >= kMaxReplyLines)
            return replyTooLong();
        qsizetype lineBytes = 0;
        status = readLine(line, lineBytes, timeoutMs);
        if (!status.ok())
            return status;
        bytes += lineBytes;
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
    if (!m_stream)
        return notConnected();
    const TSocketDeadline deadline(m_stream->socket(), timeoutMs);
    TFtpStatus status = send(command, timeoutMs);
    if (!status.ok())
        return status;
    return readReply(reply, timeoutMs);
}

TFtpStatus TControlConnection::exchange(const QString &word, const QByteArray &secret, TFtpReply &reply,
                                        int timeoutMs)
{
    if (!m_stream)
        return notConnected();
    const TSocketDeadline deadline(m_stream->socket(), timeoutMs);
    // The word is ASCII in every character set.
    TFtpStatus status =
        sendLine(word.toLatin1() + ' ' + secret, word, word + u' ' + QLatin1StringView(kMaskedSecret), timeoutMs);
    if (!status.ok())
        return status;
    return readReply(reply, timeoutMs);
}

} // namespace relayon::ftp
