#include "ftp/wire/FtpClient.h"

#include "ftp/wire/QuotedPath.h"
#include "ftp/wire/TlsContext.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <sys/socket.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {
namespace {

// The most one pass of the transfer loop moves, and so the coarsest step between progress reports
// and keep-alive checks.
constexpr qint64 kBlockSize = 256 * 1024;
// Applies to sending QUIT and again to reading its answer, so a silent server can hold up a
// disconnect for about twice this long.
constexpr int kQuitTimeoutMs = 2000;
// "120 Service ready in nnn minutes" may come before the greeting, but not
// without end.
constexpr int kMaxPreliminaryGreetings = 10;
// A listing is text for a folder: far below this even for huge folders,
// while a server that sends without end must not fill the memory.
constexpr qint64 kMaxListingBytes = 64 * 1024 * 1024;
// A listing has one time limit as a whole, this many read time-outs: a
// server that sends a byte now and then must not keep it open for ever.
constexpr int kListingTimeouts = 4;

// Gives for example "550 No such file"; further lines of a long reply are left out.
QString replyText(const TFtpReply &reply)
{
    return QString::number(reply.code) + u' ' + reply.firstLine();
}

// The command itself, not its argument, is unknown to the server.
bool notImplemented(const TFtpReply &reply)
{
    // A 550 is not in the list: it speaks of the file named, so the command stays in use for other
    // files.
    return reply.code == 500 || reply.code == 501 || reply.code == 502 || reply.code == 504;
}

// Fourteen digits in UTC without separators, the form MFMT takes; a local time passed in is
// converted first.
QString timeText(const QDateTime &utc)
{
    return utc.toUTC().toString(u"yyyyMMddHHmmss"_s);
}

// The whole handshake within `timeoutMs`, however the peer paces its
// packets; the stream keeps the socket's deadline from before.
std::unique_ptr<TTlsStream> boundedHandshake(TSocket &&socket, const TTlsContext &context,
                                             const TTlsStream::Options &options, int timeoutMs, TFtpStatus &status)
{
    // Saved before the move below, after which the caller's socket no longer holds the connection.
    const QDeadlineTimer before = socket.deadline();
    // With a time-out of zero or less the deadline already on the socket stays in force.
    if (timeoutMs > 0)
        socket.setDeadline(QDeadlineTimer(timeoutMs));
    auto tls = TTlsStream::handshake(std::move(socket), context, options, timeoutMs, status);
    // For a listing this puts back the limit on the whole listing, which the handshake limit had
    // replaced. After a failure there is no stream to restore it on.
    if (tls)
        tls->socket().setDeadline(before);
    return tls;
}

} // namespace

// One data connection: opened before the transfer command (passive) or
// offered to the server (active), secured after the server accepted the
// command, closed after the transfer.
class TFtpClient::DataChannel {
public:
    // Holds a reference to the client, so a channel must not outlive it; transfer() keeps it as a
    // local, which also releases the sockets on every return.
    explicit DataChannel(TFtpClient &client) : m_client(client) {}

    TFtpStatus prepare()
    {
        // PASV and PORT can carry only IPv4 addresses, so an IPv6 control connection needs the
        // extended commands whatever the settings say.
        const bool extended = m_client.m_settings.extendedDataPort
            || m_client.m_control.stream()->socket().peerAddress().family() == AF_INET6;
        // Each mode has its own memory of a refusal: a server that turned down PASV may still
        // accept PORT.
        return m_client.m_settings.passive ? preparePassive(extended || m_client.m_extendedPassive)
                                           : prepareActive(extended || m_client.m_extendedActive);
    }

    // After the server's preliminary reply to the transfer command.
    TFtpStatus open()
    {
        TFtpClientSettings &s = m_client.m_settings;
        if (!s.passive) {
            TFtpStatus status = acceptServer();
            if (!status.ok())
                return status;
        }
        if (!m_client.m_dataProtected) {
            m_stream = std::make_unique<TPlainStream>(std::move(m_socket));
            return TFtpStatus::success();
        }
        TTlsStream::Options options;
        options.hostName = s.login.host;
        if (const auto *control = dynamic_cast<const TTlsStream *>(m_client.m_control.stream()))
            options.resumeFrom = control->sessions();
        options.tolerateMissingCloseNotify = true;
        TFtpStatus status;
        auto tls = boundedHandshake(std::move(m_socket), *m_client.m_tls, options, s.connectTimeoutMs, status);
        if (!tls)
            return status;
        m_client.m_dataSessionResumed = tls->sessionReused();
        m_client.m_dataHandshakeFull = !tls->sessionReused();
        if (!tls->sessionReused())
            m_client.status(u"The data connection did not resume a TLS session of the control connection."_s);
        m_stream = std::move(tls);
        return TFtpStatus::success();
    }

    TByteStream *stream() { return m_stream.get(); }

    // An end for every wait on the data connection, its TLS handshake
    // included, until it is closed.
    void setDeadline(QDeadlineTimer deadline) { m_socket.setDeadline(deadline); }

    // Without a stream, when open() did not get that far, there is nothing to end and the result
    // is success.
    TFtpStatus finish(int timeoutMs)
    {
        if (m_stream)
            return m_stream->finish(timeoutMs);
        return TFtpStatus::success();
    }

private:
    // Anyone may connect to the port we offered; only the server we talk
    // to gets the data or may send it.
    TFtpStatus acceptServer()
    {
        // The peer of the control connection is the yardstick for who may connect.
        const TSockAddr server = m_client.m_control.stream()->socket().peerAddress();
        QStringList strangers;
        TFtpStatus status = m_listen.acceptFrom(server, m_socket, m_client.m_settings.connectTimeoutMs, strangers);
        // One connection is all a transfer needs, so the port is closed at once, after a failed
        // wait as well.
        m_listen.close();
        for (const QString &host : strangers)
            m_client.status(u"Data connection from %1 refused: it is not the server."_s.arg(host));
        return status;
    }

    TFtpStatus preparePassive(bool extended)
    {
        // Starts as the server's own address with the control port; askEpsv() and askPasv()
        // replace the port and leave the host.
        TSockAddr address = m_client.m_control.stream()->socket().peerAddress();
        // When EPSV is not to be tried, a Reply failure stands in for its refusal, so both cases
        // take the same way on to PASV. Other failures, such as a lost connection or a malformed
        // EPSV reply, skip PASV.
        TFtpStatus status = extended ? askEpsv(address) : TFtpStatus::fail(TFtpErrorKind::Reply, {});
        if (status.kind == TFtpErrorKind::Reply) {
            if (address.family() == AF_INET)
                status = askPasvThenEpsv(address, extended);
            else if (status.message.isEmpty())
                status = TFtpStatus::fail(TFtpErrorKind::Other, u"Passive mode needs EPSV over IPv6."_s);
        }
        if (!status.ok())
            return status;
        // Set before connecting, so that the wait for the connection can be aborted too.
        m_socket.setAbortCheck(m_client.m_abort);
        return m_socket.connectTo(address, m_client.m_settings.connectTimeoutMs);
    }

    // Some servers have EPSV alone; asking PASV again on every transfer
    // would only collect refusals.
    TFtpStatus askPasvThenEpsv(TSockAddr &address, bool epsvTried)
    {
        TFtpReply reply;
        const TFtpStatus pasv = askPasv(address, reply);
        // Only a refusal in the 500 range suggests that PASV is missing. A 425, for instance, is a
        // passing trouble and is returned as it is, and EPSV is not asked twice.
        if (epsvTried || pasv.kind != TFtpErrorKind::Reply || reply.code < 500)
            return pasv;
        const TFtpStatus epsv = askEpsv(address);
        // With both refused, the answer to PASV is the one reported.
        if (epsv.kind == TFtpErrorKind::Reply)
            return pasv;
        if (epsv.ok()) {
            // Set only after EPSV has worked; from the next transfer on prepare() asks EPSV first.
            m_client.m_extendedPassive = true;
            m_client.status(u"The server refused PASV; EPSV is used on this connection."_s);
        }
        return epsv;
    }

    TFtpStatus askEpsv(TSockAddr &address)
    {
        TFtpReply reply;
        TFtpStatus status = m_client.command(u"EPSV"_s, reply);
        if (!status.ok())
            return status;
        const std::optional<quint16> port = ParseEpsvReply(reply);
        if (!port)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"Invalid EPSV reply: "_s + replyText(reply));
        // EPSV names no host, so the port is joined to the address of the control connection.
        address.setPort(*port);
        return status;
    }

    TFtpStatus askPasv(TSockAddr &address, TFtpReply &reply)
    {
        TFtpStatus status = m_client.command(u"PASV"_s, reply);
        if (!status.ok())
            return status;
        const std::optional<TPassiveAddress> offered = ParsePasvReply(reply);
        if (!offered)
            return TFtpStatus::fail(TFtpErrorKind::Other, u"Invalid PASV reply: "_s + replyText(reply));
        // The address in the reply could send the data anywhere; only
        // the server we are talking to is trusted.
        if (offered->host != address.host())
            m_client.status(u"Passive address %1 replaced by the server's address %2"_s.arg(offered->host, address.host()));
        // The last two numbers of the reply make the port: 195,80 gives 195 * 256 + 80 = 50000.
        address.setPort(offered->port);
        return status;
    }

    TFtpStatus prepareActive(bool extended)
    {
        // The local end of the control connection is an address by which this server already
        // reaches us, so the data port is offered there.
        const TSockAddr local = m_client.m_control.stream()->socket().localAddress();
        m_listen.setAbortCheck(m_client.m_abort);
        TFtpStatus status = m_listen.listenOn(local);
        if (!status.ok())
            return status;
        // Asked of the listening socket, since the port is known once it listens.
        const quint16 port = m_listen.localAddress().port();
        if (extended || local.family() == AF_INET6)
            return m_client.command(eprtLine(local, port));
        QString host = local.host();
        host.replace(u'.', u',');
        TFtpReply reply;
        // The port goes out as two bytes: 50000 becomes 195,80, as 50000 / 256 is 195 with 80 left
        // over.
        status = m_client.command(u"PORT %1,%2,%3"_s.arg(host).arg(port / 256).arg(port % 256), reply);
        // EPRT is sent only when PORT was refused with 500 or above. If EPRT fails too, the status
        // of PORT is returned, being the first and more usual command.
        if (status.kind != TFtpErrorKind::Reply || reply.code < 500 || !m_client.command(eprtLine(local, port)).ok())
            return status;
        m_client.m_extendedActive = true;
        m_client.status(u"The server refused PORT; EPRT is used on this connection."_s);
        return TFtpStatus::success();
    }

    static QString eprtLine(const TSockAddr &local, quint16 port)
    {
        // The number before the host is the address family of the EPRT standard, 1 for IPv4 and 2
        // for IPv6; the port is written whole, not split as for PORT.
        return u"EPRT |%1|%2|%3|"_s.arg(local.family() == AF_INET6 ? 2 : 1).arg(local.host()).arg(port);
    }

    TFtpClient &m_client;
    // Used in active mode alone, to wait for the server.
    TSocket m_listen;
    // Emptied by open(), which moves it into m_stream; a deadline must therefore be set before
    // open() and travels along with the socket.
    TSocket m_socket;
    std::unique_ptr<TByteStream> m_stream;
};

TFtpClient::TFtpClient()
{
    // The handlers are looked up at each call, so they may be set or changed after construction.
    // The captured pointer requires the client to stay at its address.
    m_control.onSent = [this](const QString &line) {
        if (onSent)
            onSent(line);
    };
    m_control.onReceived = [this](const QString &line) {
        if (onReceived)
            onReceived(line);
    };
}

TFtpClient::~TFtpClient()
{
    // Closes without a QUIT, so destruction does not wait for the server; call disconnect() first
    // for an orderly end.
    m_control.close();
}

void TFtpClient::status(const QString &text) const
{
    if (onStatus)
        onStatus(text);
}

int TFtpClient::readTimeout() const
{
    return m_settings.readTimeoutMs > 0 ? m_settings.readTimeoutMs : 60000;
}

int TFtpClient::transferTimeout() const
{
    // Falls back to the read time-out, and through it to 60000 ms when neither is set.
    return m_settings.transferTimeoutMs > 0 ? m_settings.transferTimeoutMs : readTimeout();
}

bool TFtpClient::isConnected() const
{
    return m_control.isAlive();
}

bool TFtpClient::tlsActive() const
{
    return m_control.stream() && m_control.stream()->isTls();
}

bool TFtpClient::hasFeature(const QString &name) const
{
    // A feature may carry parameters, so "MLST" matches "MLST type*;size*;", while the space keeps
    // "SIZE" from matching a longer word that begins with it.
    for (const QString &f : m_features)
        if (f.compare(name, Qt::CaseInsensitive) == 0 || f.startsWith(name + u' ', Qt::CaseInsensitive))
            return true;
    return false;
}

bool TFtpClient::usesMlsd() const
{
    // Servers announce MLSD under the name MLST, as the standard has it; a few list MLSD itself.
    return m_settings.useMlsd && (hasFeature(u"MLST"_s) || hasFeature(u"MLSD"_s));
}

TFtpStatus TFtpClient::replyError(const TFtpReply &reply) const
{
    return TFtpStatus::fail(TFtpErrorKind::Reply, replyText(reply));
}

TFtpStatus TFtpClient::command(const QString &line, TFtpReply &reply)
{
    TFtpStatus status = m_control.exchange(line, reply, readTimeout());
    if (!status.ok())
        return status;
    // The Reply kind tells a refusal from a broken connection, and the filled reply lets callers
    // look at the code as well.
    return reply.isError() ? replyError(reply) : TFtpStatus::success();
}

TFtpStatus TFtpClient::command(const QString &line)
{
    TFtpReply reply;
    return command(line, reply);
}

TFtpStatus TFtpClient::openControl()
{
    const TLoginData &login = m_settings.login;
    const bool viaProxy = ConnectsToProxy(login.proxy);
    const QString host = viaProxy ? login.proxy.host : login.host;
    const quint16 port = viaProxy ? login.proxy.port : login.port;
    TSocket socket;
    socket.setAbortCheck(m_abort);
    TFtpStatus s = socket.connectTo(host, port, m_settings.ipv6, m_settings.connectTimeoutMs);
    if (!s.ok())
        return s;
    status(u"Connected."_s);
    // With implicit TLS the handshake must precede the greeting, which the server sends encrypted.
    if (m_settings.tls == TTlsMode::Implicit)
        return secureControl(std::move(socket));
    m_control.attach(std::make_unique<TPlainStream>(std::move(socket)));
    return TFtpStatus::success();
}

// The control connection's handshake, from the first byte (implicit) or
// after AUTH TLS; the server's name is checked against the login host even
// through a proxy.
TFtpStatus TFtpClient::secureControl(TSocket &&socket)
{
    if (!m_tls)
        return TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS is not available."_s);
    TTlsStream::Options options;
    options.hostName = m_settings.login.host;
    TFtpStatus s;
    auto tls = boundedHandshake(std::move(socket), *m_tls, options, m_settings.connectTimeoutMs, s);
    if (!tls)
        return s;
    // Attaching a stream also empties the line buffer, so bytes that came in clear behind the AUTH
    // reply are not read as replies of the TLS session.
    m_control.attach(std::move(tls));
    return TFtpStatus::success();
}

TFtpStatus TFtpClient::startTls()
{
    if (!m_tls)
        return TFtpStatus::fail(TFtpErrorKind::Tls, u"TLS is not available."_s);
    // From here the control connection has no stream until secureControl() attaches the encrypted
    // one; after a failed handshake it stays without.
    std::unique_ptr<TByteStream> plain = m_control.detach();
    return secureControl(std::move(plain->socket()));
}

TFtpStatus TFtpClient::connect()
{
    disconnect();
    m_loginRefusal = {};
    m_greeting.clear();
    m_features.clear();
    m_featReceived = false;
    m_dataProtected = false;
    m_dataSessionResumed.reset();
    m_extendedPassive = m_extendedActive = false;
    m_sizeOffered = false;
    m_timeCommand = TTimeCommand::Unknown;
    m_control.setUtf8(m_settings.utf8);
    m_control.setCodeSet(m_settings.codeSet);
    TFtpStatus s = openControl();
    if (!s.ok()) {
        m_control.close();
        return s;
    }
    auto fail = [this](const TFtpStatus &why) {
        m_control.close();
        return why;
    };
    TFtpReply reply;
    s = readGreeting(reply);
    if (!s.ok())
        return fail(s);
    m_greeting = reply.lines.join(u'\n');

    if (m_settings.useHost) {
        s = m_control.exchange(u"HOST "_s + m_settings.login.host, reply, readTimeout());
        if (!s.ok())
            return fail(s);
    }
    if (m_settings.tls == TTlsMode::Explicit || m_settings.tls == TTlsMode::Require) {
        s = m_control.exchange(u"AUTH TLS"_s, reply, readTimeout());
        if (!s.ok())
            return fail(s);
        if (reply.code == 234) {
            s = startTls();
            if (!s.ok())
                return fail(s);
        } else if (m_settings.tls == TTlsMode::Require) {
            // Nothing more goes out in clear: the login would carry the password.
            return fail(TFtpStatus::fail(TFtpErrorKind::Tls,
                                         u"The server does not offer TLS (AUTH TLS: %1); the connection requires it."_s
                                             .arg(replyText(reply))));
        }
    }
    s = Login(m_control, m_settings.login, readTimeout(), m_secretPrompt, &m_loginRefusal);
    if (!s.ok())
        return fail(s);
    s = afterLogin();
    return s.ok() ? s : fail(s);
}

TFtpStatus TFtpClient::readGreeting(TFtpReply &reply)
{
    // The greeting and the replies before it share the connect time-out.
    const TSocketDeadline deadline(m_control.stream()->socket(), m_settings.connectTimeoutMs);
    for (int preliminary = 0;; ++preliminary) {
        // Ten replies that ask to wait are accepted; if the eleventh is one too, the next pass
        // stops here.
        if (preliminary > kMaxPreliminaryGreetings)
            return TFtpStatus::fail(TFtpErrorKind::Other,
                                    u"The server sent no greeting, only replies that ask to wait: "_s + replyText(reply));
        TFtpStatus s = m_control.readReply(reply, m_settings.connectTimeoutMs);
        if (!s.ok())
            return s;
        if (!reply.isPreliminary())
            break;
    }
    return reply.isError() ? replyError(reply) : TFtpStatus::success();
}

TFtpStatus TFtpClient::afterLogin()
{
    TFtpReply reply;
    TFtpStatus s = m_control.exchange(u"FEAT"_s, reply, readTimeout());
    if (!s.ok())
        return s;
    // A server without FEAT answers with another code, which is no failure: the feature list just
    // stays empty.
    if (reply.code == 211) {
        m_featReceived = true;
        // Index 0 is the heading and the last line the closing text: of "Features:", " SIZE" and
        // "End" only the middle one is taken.
        for (int i = 1; i + 1 < reply.lines.size(); ++i)
            m_features << reply.lines[i].trimmed();
        // A closing line of a bare "211" adds no text, so a sole feature is then the last line.
        // Its leading space tells it from a closing text such as "End".
        if (reply.lines.size() == 2 && !reply.lines[1].isEmpty() && reply.lines[1].startsWith(u' '))
            m_features << reply.lines[1].trimmed();
    }
    if (hasFeature(u"UTF8"_s))
        m_control.setUtf8(true);
    // Without a feature list SIZE is worth a try; a list without it is
    // believed.
    m_sizeOffered = hasFeature(u"SIZE"_s) || !m_featReceived;
    m_timeCommand = hasFeature(u"MFMT"_s) ? TTimeCommand::Mfmt : TTimeCommand::Unknown;
    if (tlsActive()) {
        // The standard requires PBSZ before PROT; 0 is the value for TLS, which needs no buffer
        // size agreed.
        s = command(u"PBSZ 0"_s);
        if (!s.ok())
            return s;
        s = command(m_settings.protectData ? u"PROT P"_s : u"PROT C"_s);
        if (!s.ok())
            return s;
        // Set after the server's consent, because DataChannel::open() decides by it whether to
        // start a handshake.
        m_dataProtected = m_settings.protectData;
    }
    // Binary type keeps the server from converting line ends, so byte counts and restart offsets
    // match the file.
    return command(u"TYPE I"_s);
}

void TFtpClient::disconnect()
{
    // A dead connection gets no QUIT, which would only run into the time limit.
    if (m_control.isOpen() && m_control.isAlive()) {
        TFtpReply reply;
        if (m_control.send(u"QUIT"_s, kQuitTimeoutMs).ok())
            m_control.readReply(reply, kQuitTimeoutMs);
        status(u"Disconnected."_s);
    }
    m_control.close();
}

TFtpStatus TFtpClient::changeDir(const QString &path)
{
    return command(u"CWD "_s + path);
}

TFtpStatus TFtpClient::changeDirUp()
{
    return command(u"CDUP"_s);
}

TFtpStatus TFtpClient::currentDir(QString &path)
{
    TFtpReply reply;
    TFtpStatus s = command(u"PWD"_s, reply);
    if (!s.ok())
        return s;
    // 257 "/the/dir" is current directory; a doubled quote is a quote.
    const QString line = reply.firstLine();
    const TQuotedPath quoted = ParseQuotedPath(line);
    // Without quotes the first word of the text is taken as the path.
    path = quoted.quoted ? quoted.path : line.section(u' ', 0, 0);
    return TFtpStatus::success();
}

TFtpStatus TFtpClient::makeDir(const QString &name)
{
    return command(u"MKD "_s + name);
}

TFtpStatus TFtpClient::removeDir(const QString &name)
{
    return command(u"RMD "_s + name);
}

TFtpStatus TFtpClient::deleteFile(const QString &name)
{
    return command(u"DELE "_s + name);
}

TFtpStatus TFtpClient::rename(const QString &from, const QString &to)
{
    TFtpReply reply;
    // A 350 reply is no error to command(), and RNTO must follow directly, as the server remembers
    // the old name just for the next command.
    TFtpStatus s = command(u"RNFR "_s + from, reply);
    if (!s.ok())
        return s;
    return command(u"RNTO "_s + to);
}

TFtpStatus TFtpClient::size(const QString &name, qint64 &bytes)
{
    TFtpReply reply;
    TFtpStatus s = command(u"SIZE "_s + name, reply);
    if (!s.ok()) {
        // A 550 for one missing file leaves m_sizeOffered as it was.
        if (notImplemented(reply))
            m_sizeOffered = false;
        return s;
    }
    bool ok = false;
    bytes = reply.firstLine().trimmed().toLongLong(&ok);
    if (!ok)
        return TFtpStatus::fail(TFtpErrorKind::Other, u"Invalid SIZE reply: "_s + replyText(reply));
    m_sizeOffered = true;
    return s;
}

TFtpStatus TFtpClient::setModTime(const QString &name, const QDateTime &utc)
{
    if (m_timeCommand == TTimeCommand::None)
        return TFtpStatus::fail(TFtpErrorKind::Reply, u"The server cannot set file times."_s);
    TFtpReply mfmt;
    // A server known to set times by MDTM is not asked MFMT again.
    if (m_timeCommand != TTimeCommand::MdtmSet) {
        const TFtpStatus s = command(u"MFMT "_s + timeText(utc) + u' ' + name, mfmt);
        if (s.ok())
            m_timeCommand = TTimeCommand::Mfmt;
        // Once MFMT has worked, its refusal concerns this file, so MDTM is not tried. A failure
        // other than a refusal, such as a lost connection, ends the attempt too.
        if (s.ok() || m_timeCommand == TTimeCommand::Mfmt || s.kind != TFtpErrorKind::Reply)
            return s;
    }
    TFtpReply mdtm;
    const TFtpStatus s = command(u"MDTM "_s + timeText(utc) + u' ' + name, mdtm);
    if (s.ok())
        m_timeCommand = TTimeCommand::MdtmSet;
    if (s.ok() || m_timeCommand == TTimeCommand::MdtmSet || s.kind != TFtpErrorKind::Reply)
        return s;
    // Many servers take the MDTM form for a file name and find no such
    // file; when the file is there, it is the form they do not have.
    if (notImplemented(mfmt) && (notImplemented(mdtm) || fileIsThere(name))) {
        // Later calls return at the top without sending anything, until the next connect().
        m_timeCommand = TTimeCommand::None;
        status(u"The server has neither MFMT nor MDTM to set times."_s);
        return TFtpStatus::fail(TFtpErrorKind::Reply, u"The server cannot set file times."_s);
    }
    return s;
}

bool TFtpClient::fileIsThere(const QString &name)
{
    TFtpReply reply;
    // MDTM with a name alone asks for the time, and 213 is the code that carries it.
    return command(u"MDTM "_s + name, reply).ok() && reply.code == 213;
}

TFtpStatus TFtpClient::listing(QStringList &lines, bool &machineReadable)
{
    lines.clear();
    machineReadable = usesMlsd();
    QByteArray bytes;
    TFtpStatus s = transfer(machineReadable ? u"MLSD"_s : u"LIST"_s, listingPump(bytes));
    if (!s.ok() && machineReadable && s.kind == TFtpErrorKind::Reply
        && (lastReply().code == 500 || lastReply().code == 502)) {
        machineReadable = false;
        s = transfer(u"LIST"_s, listingPump(bytes));
    }
    if (!s.ok())
        return s;
    // A listing cut short may end in the middle of a line, and a piece of
    // a name is the name of another file.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    const QString text = m_control.decode(bytes);
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return s;
}

TFtpStatus TFtpClient::put(QIODevice &source, const QString &remoteName, bool append)
{
    return transfer((append ? u"APPE "_s : u"STOR "_s) + remoteName, uploadPump(source));
}

TFtpStatus TFtpClient::resume(QIODevice &source, const QString &remoteName, qint64 offset)
{
    TRestart restart{offset, true};
    const TFtpStatus s = transfer(u"STOR "_s + remoteName, uploadPump(source), &restart);
    if (!restart.restRefused)
        return s;
    status(u"The server refused REST; the rest of the file is appended."_s);
    restart.sendRest = false;
    return transfer(u"APPE "_s + remoteName, uploadPump(source), &restart);
}

TFtpStatus TFtpClient::get(const QString &remoteName, QIODevice &target)
{
    return transfer(u"RETR "_s + remoteName, downloadPump(target));
}

// The transfer's own reply may be long in coming (the server still takes
// in what the kernel buffered, or is stuck): Cancel ends the wait.
TFtpStatus TFtpClient::readTransferReply(TFtpReply &reply)
{
    TByteStream *stream = m_control.stream();
    if (!stream || !m_abort)
        return m_control.readReply(reply, transferTimeout());
    stream->socket().setAbortCheck(m_abort);
    const TFtpStatus s = m_control.readReply(reply, transferTimeout());
    stream->socket().setAbortCheck({});
    if (s.kind == TFtpErrorKind::Aborted)
        abandonTransfer();
    return s;
}

// A Cancel that ended the wait for a reply leaves that reply still to
// come: the next command would read it as its own. The connection is given
// up instead, and what comes next goes on a new one.
TFtpStatus TFtpClient::outOfStep(const TFtpStatus &s)
{
    if (s.kind == TFtpErrorKind::Aborted && m_control.stream()) {
        status(u"A reply of the server is still to come after the Cancel; the control connection is closed"_s);
        m_control.close();
    }
    return s;
}

// After Cancel the server is told with ABOR and given a few seconds to
// answer it (426 for the transfer, then 226). A server that is stuck in the
// transfer (one that stopped reading, or vsftpd, which takes ABOR only
// between transfers by default) would keep the control connection busy
// until its own time-out: it is closed instead, and what comes next (the
// temporary file's removal) goes on a new one.
void TFtpClient::abandonTransfer()
{
    constexpr int kAbortAnswerMs = 3000;
    const QDeadlineTimer deadline(kAbortAnswerMs);
    if (m_control.send(u"ABOR"_s, kAbortAnswerMs).ok()) {
        for (int replies = 0; replies < 2 && !deadline.hasExpired(); ++replies) {
            TFtpReply reply;
            if (!m_control.readReply(reply, int(qMax<qint64>(1, deadline.remainingTime()))).ok())
                break;
            if (reply.code / 100 == 2)
                return;
        }
    }
    status(u"The server did not answer ABOR; the control connection is closed"_s);
    m_control.close();
}

TFtpStatus TFtpClient::finalReply(TFtpReply &reply, int pendingNoops)
{
    for (;;) {
        TFtpStatus s = readTransferReply(reply);
        if (!s.ok())
            return s;
        if (reply.code == 200 && pendingNoops > 0) {
            --pendingNoops;
            continue;
        }
        break;
    }
    // NOOP answers that come after the transfer's own reply.
    for (; pendingNoops > 0; --pendingNoops) {
        TFtpReply noop;
        TFtpStatus s = m_control.readReply(noop, readTimeout());
        if (!s.ok())
            return s;
    }
    return reply.isError() ? replyError(reply) : TFtpStatus::success();
}

// A server that requires data connections to resume a TLS session refuses
// one whose handshake was a full one: when no session was left that it
// takes (ProFTPD under TLS 1.3 hands out none on a resumed upload, and
// takes each only once), the refused handshake brought new ones, and the
// transfer is tried once more with one of them.
TFtpStatus TFtpClient::transfer(const QString &commandLine, const TPump &pump, TRestart *restart)
{
    const TFtpStatus s = transferOnce(commandLine, pump, restart);
    if (s.ok() || !refusedUnresumedData(s) || !m_control.isAlive() || !pump.rewind())
        return s;
    status(u"The server refused a data connection that did not resume a TLS session (%1); trying once more "
           u"with a session it has just handed out."_s.arg(s.message));
    return transferOnce(commandLine, pump, restart);
}

// The file sent from the device's current position to its end; a second
// try starts there again when the device can seek.
TFtpClient::TPump TFtpClient::uploadPump(QIODevice &source)
{
    const qint64 from = source.pos();
    return {[&source](TByteStream &stream, QByteArray &buffer, qint64 &got, int timeoutMs) {
                got = source.read(buffer.data(), buffer.size());
                if (got < 0)
                    return TFtpStatus::fail(TFtpErrorKind::Other, u"Could not read the local file: "_s + source.errorString());
                return got == 0 ? TFtpStatus::success() : stream.write(buffer.constData(), got, timeoutMs);
            },
            [&source, from] { return !source.isSequential() && source.seek(from); }};
}

// What the server sends, written to the device; tried again only while
// nothing was written.
TFtpClient::TPump TFtpClient::downloadPump(QIODevice &target)
{
    const qint64 from = target.pos();
    return {[&target](TByteStream &stream, QByteArray &buffer, qint64 &got, int timeoutMs) {
                TFtpStatus s = stream.read(buffer.data(), buffer.size(), got, timeoutMs);
                if (s.ok() && got > 0 && target.write(buffer.constData(), got) != got)
                    s = TFtpStatus::fail(TFtpErrorKind::Other, u"Could not write the local file: "_s + target.errorString());
                return s;
            },
            [&target, from] { return target.pos() == from; }};
}

// A listing, kept in memory up to kMaxListingBytes.
TFtpClient::TPump TFtpClient::listingPump(QByteArray &collect)
{
    return {[&collect](TByteStream &stream, QByteArray &buffer, qint64 &got, int timeoutMs) {
                TFtpStatus s = stream.read(buffer.data(), buffer.size(), got, timeoutMs);
                if (s.ok() && got > 0) {
                    if (collect.size() + got > kMaxListingBytes)
                        s = TFtpStatus::fail(TFtpErrorKind::Other, u"The server's listing is too large."_s);
                    else
                        collect.append(buffer.constData(), got);
                }
                return s;
            },
            [&collect] { return collect.isEmpty(); }, true};
}

bool TFtpClient::refusedUnresumedData(const TFtpStatus &status) const
{
    if (status.kind != TFtpErrorKind::Reply || !m_dataHandshakeFull)
        return false;
    const auto *control = dynamic_cast<const TTlsStream *>(m_control.stream());
    const int code = lastReply().code;
    return control && control->sessions()->unusedCount() > 0 && (code == 425 || code == 522);
}

TFtpStatus TFtpClient::transferOnce(const QString &commandLine, const TPump &pump, TRestart *restart)
{
    m_transferStarted = false;
    m_dataHandshakeFull = false;
    if (!m_control.stream())
        return TFtpStatus::fail(TFtpErrorKind::Closed, u"Not connected."_s);
    DataChannel data(*this);
    TFtpStatus s = data.prepare();
    if (!s.ok())
        return outOfStep(s);
    TFtpReply reply;
    if (restart && restart->sendRest) {
        // Right before the transfer command, which is where servers expect it.
        s = m_control.exchange(u"REST "_s + QString::number(restart->offset), reply, readTimeout());
        if (!s.ok())
            return outOfStep(s);
        if (reply.isError()) {
            restart->restRefused = true;
            return replyError(reply);
        }
    }
    s = m_control.exchange(commandLine, reply, readTimeout());
    if (!s.ok())
        return outOfStep(s);
    if (reply.isError())
        return replyError(reply);
    if (!reply.isPreliminary())
        return TFtpStatus::success(); // nothing to transfer (an empty listing)
    m_transferStarted = true;
    // A listing is done within a few read time-outs as a whole; a file
    // goes on as long as its bytes move.
    if (pump.listing)
        data.setDeadline(QDeadlineTimer(kListingTimeouts * qint64(transferTimeout())));
    s = data.open();
    if (!s.ok())
        return dataFailure(s);
    const qint64 held = restart ? restart->offset : 0;
    if (restart && onWork)
        onWork(held); // what the server holds counts as done from the start
    int pendingNoops = 0;
    s = pumpData(*data.stream(), pump, held, pendingNoops);
    data.finish(transferTimeout());
    if (!s.ok())
        return dataFailure(s);
    return finalReply(reply, pendingNoops);
}

// A data connection that failed: after Cancel the server is told; else the
// server may say why (552 quota, 426 aborted), and its words are worth
// more than a broken pipe.
TFtpStatus TFtpClient::dataFailure(const TFtpStatus &s)
{
    if (s.kind == TFtpErrorKind::Aborted) {
        abandonTransfer();
        return s;
    }
    TFtpReply why;
    if (m_control.readReply(why, 1000).ok() && why.isError())
        return replyError(why);
    return s;
}

// Moves the data until the pump finds the end, keeping the control
// connection alive when asked; `moved` is what the server holds already.
TFtpStatus TFtpClient::pumpData(TByteStream &stream, const TPump &pump, qint64 moved, int &pendingNoops)
{
    QElapsedTimer sinceControl;
    sinceControl.start();
    QElapsedTimer sinceNoop;
    auto keepAlive = [&] {
        if (!m_settings.keepAlive || sinceControl.elapsed() < m_settings.keepAliveIdleMs)
            return;
        if (pendingNoops > 0 && sinceNoop.elapsed() < m_settings.keepAliveIntervalMs)
            return;
        if (m_control.send(u"NOOP"_s, readTimeout()).ok()) {
            ++pendingNoops;
            sinceNoop.start();
        }
    };

    QByteArray buffer(kBlockSize, Qt::Uninitialized);
    for (;;) {
        qint64 got = 0;
        const TFtpStatus s = pump.block(stream, buffer, got, transferTimeout());
        if (!s.ok() || got == 0)
            return s;
        moved += got;
        if (onWork)
            onWork(moved);
        keepAlive();
    }
}

} // namespace relayon::ftp
