#pragma once

#include "ftp/wire/Socket.h"

#include <memory>

// The TLS library stays out of this header: those who only move bytes need
// not see it.
typedef struct ssl_st SSL;

namespace relayon::ftp {

class TTlsContext;
class TTlsSessions;

// A connected byte stream, plain or TLS, with time limits on every wait.
class TByteStream {
public:
    virtual ~TByteStream() = default;
    // At least one byte, or 0 when the peer closed the stream.
    virtual TFtpStatus read(char *buffer, qint64 size, qint64 &got, int timeoutMs) = 0;
    virtual TFtpStatus write(const char *data, qint64 size, int timeoutMs) = 0;
    // Ends the stream in an orderly way (TLS close_notify) and closes it.
    virtual TFtpStatus finish(int timeoutMs) = 0;
    virtual bool isTls() const = 0;
    TSocket &socket() { return m_socket; }
    const TSocket &socket() const { return m_socket; }

protected:
    explicit TByteStream(TSocket &&socket) : m_socket(std::move(socket)) {}
    TSocket m_socket;
};

class TPlainStream final : public TByteStream {
public:
    explicit TPlainStream(TSocket &&socket) : TByteStream(std::move(socket)) {}
    TFtpStatus read(char *buffer, qint64 size, qint64 &got, int timeoutMs) override;
    TFtpStatus write(const char *data, qint64 size, int timeoutMs) override;
    TFtpStatus finish(int timeoutMs) override;
    bool isTls() const override { return false; }
};

class TTlsStream final : public TByteStream {
public:
    struct Options {
        QString hostName;               // checked against the certificate
        // The control connection's sessions: one is resumed, and those
        // this connection is handed go there too. Null: a control
        // connection, whose sessions start anew.
        std::shared_ptr<TTlsSessions> resumeFrom;
        // A TCP close without close_notify ends the data, as many servers
        // end data connections; a TLS error never does.
        bool tolerateMissingCloseNotify = false;
    };

    // Runs the client handshake on `socket`. On failure `status` says why
    // and the result is null.
    static std::unique_ptr<TTlsStream> handshake(TSocket &&socket, const TTlsContext &context,
                                                 const Options &options, int timeoutMs, TFtpStatus &status);
    ~TTlsStream() override;

    TFtpStatus read(char *buffer, qint64 size, qint64 &got, int timeoutMs) override;
    TFtpStatus write(const char *data, qint64 size, int timeoutMs) override;
    TFtpStatus finish(int timeoutMs) override;
    bool isTls() const override { return true; }

    // The sessions for data connections to resume.
    std::shared_ptr<TTlsSessions> sessions() const { return m_sessions; }
    bool sessionReused() const;
    QString protocol() const;

private:
    TTlsStream(TSocket &&socket, SSL *ssl) : TByteStream(std::move(socket)), m_ssl(ssl) {}
    // Waits as the library asks after a call returned `rc`; a status that is
    // not ok ends the call.
    TFtpStatus retryAfter(int rc, int timeoutMs, bool &again);
    // Takes in what the server sent and was not read yet, without waiting:
    // the session tickets it hands out after the handshake. Once our
    // close_notify is out, OpenSSL drops every record but alerts.
    void readWaitingRecords();
    // Reads and drops what comes until the server closes the connection.
    TFtpStatus awaitPeerClose(int timeoutMs);

    std::shared_ptr<TTlsSessions> m_sessions;
    SSL *m_ssl = nullptr;
    bool m_wroteData = false;
};

} // namespace relayon::ftp
