#pragma once

#include "ftp/wire/ByteStream.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace relayon::ftp {

// The password for the communication log and error texts: never the real one.
inline constexpr char kMaskedSecret[] = "xxxxxx";

// One reply of the server: its code and its text lines (the code and the
// separator removed from the first and last line).
struct TFtpReply {
    int code = 0;
    QStringList lines;

    QString firstLine() const { return lines.value(0); }
    bool isPreliminary() const { return code >= 100 && code < 200; }
    bool isSuccess() const { return code >= 200 && code < 400; }
    bool isError() const { return code >= 400; }
};

// Where a passive data connection goes, as a PASV reply names it.
struct TPassiveAddress {
    QString host; // "h1.h2.h3.h4"
    quint16 port = 0;
};

// The address of a PASV reply, "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"
// (the first six comma-separated numbers of its text); nothing when there
// are none, one is above 255 or the port is 0.
std::optional<TPassiveAddress> ParsePasvReply(const TFtpReply &reply);
// The port of an EPSV reply, "229 Entering Extended Passive Mode (|||port|)";
// nothing when there is none or it is not a port (1 to 65535).
std::optional<quint16> ParseEpsvReply(const TFtpReply &reply);

// The line protocol of the control connection: send a command, collect a
// reply of one or more lines, with a time limit. It knows nothing of what
// the commands mean.
class TControlConnection {
public:
    // Each sent command and each received line, for the communication log.
    std::function<void(const QString &)> onSent;
    std::function<void(const QString &)> onReceived;

    void attach(std::unique_ptr<TByteStream> stream);
    std::unique_ptr<TByteStream> detach();
    bool isOpen() const { return m_stream && m_stream->socket().isOpen(); }
    bool isAlive() const;
    void close();
    TByteStream *stream() const { return m_stream.get(); }

    // UTF-8, or the character set of a server that does not speak it: the
    // system's unless set (an iconv name). Commands, replies and listings
    // all use the one in effect, so a name read from the server goes back
    // to it as the same bytes.
    void setUtf8(bool utf8) { m_utf8 = utf8; }
    bool utf8() const { return m_utf8; }
    void setCodeSet(const QByteArray &codeSet) { m_codeSet = codeSet; }
    QByteArray codeSet() const;
    QString decode(QByteArrayView bytes) const;

    // Refuses, sending nothing, a command that holds CR, LF or NUL, or a
    // character that the character set in effect cannot express (a
    // Charset failure).
    TFtpStatus send(const QString &command, int timeoutMs);
    // The whole reply must come within `timeoutMs`, however it is cut
    // into reads.
    TFtpStatus readReply(TFtpReply &reply, int timeoutMs);
    // Sends and reads the reply, both within `timeoutMs`; a reply of 400
    // and above is not an error here, the caller decides.
    TFtpStatus exchange(const QString &command, TFtpReply &reply, int timeoutMs);
    // A command whose argument is bytes already, a password in the
    // system's code page: they go as they are, whatever the character set,
    // and the communication log sees them masked.
    TFtpStatus exchange(const QString &word, const QByteArray &secret, TFtpReply &reply, int timeoutMs);

    const TFtpReply &lastReply() const { return m_last; }
    // Bytes received after the last reply line that belong to no reply yet.
    bool hasBufferedInput() const { return !m_buffer.isEmpty(); }

private:
    // One line without its line end; `rawBytes` is what it took from the
    // stream, line end included.
    TFtpStatus readLine(QString &line, qsizetype &rawBytes, int timeoutMs);
    TFtpStatus sendLine(QByteArray bytes, const QString &command, const QString &shown, int timeoutMs);

    std::unique_ptr<TByteStream> m_stream;
    QByteArray m_buffer;
    TFtpReply m_last;
    bool m_utf8 = false;
    QByteArray m_codeSet;
};

} // namespace relayon::ftp
