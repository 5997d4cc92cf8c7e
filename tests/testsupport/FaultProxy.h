#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QProcess;

namespace relayon::test {

// Which connections the proxy cuts, once an upload has moved the bytes
// `FaultProxyOptions::afterDataBytes` names.
enum class ProxyCut { None, Control, Data, Both };

struct FaultProxyOptions {
    QString targetHost = QStringLiteral("127.0.0.1");
    quint16 targetPort = 0;
    ProxyCut cut = ProxyCut::None;
    // Client-to-server bytes of an upload before the cut; the cut happens
    // once, later connections pass.
    qint64 afterDataBytes = -1;
    // Which upload is cut, counted from 1 over the data connections on
    // which the client sends (a run uploads its files in a fixed order).
    int cutUpload = 1;
    // The server side of a cut data connection gets a clean close (the
    // server takes the file as complete) instead of a reset.
    bool cutWithFin = false;
    // Instead of the cut the connection is held still: nothing more passes
    // either way and nothing is closed, as with a server that hangs.
    bool stallAtCut = false;
    // After the cut every connection is reset and new ones are refused:
    // the server is gone for good.
    bool vanishAfterCut = false;
    // The first server reply line that matches this regular expression,
    // and everything after it on that connection, comes late.
    QString delayReplyMatching = {};
    double delaySeconds = 0;
    // Only a reply that comes once an upload has begun is held back: the
    // end of the first STOR rather than that of a listing before it.
    bool delayAfterUpload = false;
    // Every connection is one stream of another protocol (SSH): its client
    // bytes count as an upload (cut by `cut` Data or Both), nothing is read.
    bool stream = false;
    // PASV replies name this address (a trap listens there and logs any
    // connection) instead of the proxy's.
    QString pasvHost = {};
};

// tests/servers/fault_proxy.py between a client and a test FTP server, on a
// free loopback port, started by the constructor and stopped by the
// destructor. Plain FTP only for the data connections and reply faults: a
// TLS control connection is relayed as it is.
//
//     FaultProxy proxy({.targetPort = server.port(), .cut = ProxyCut::Data, .afterDataBytes = 100000});
//     RELAYON_REQUIRE_PROXY(proxy);
class FaultProxy {
public:
    explicit FaultProxy(FaultProxyOptions options);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    bool isRunning() const;
    QString errorString() const { return m_error; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // One line per event: "cut data after N bytes", "PASV a:p shown as b:q",
    // "TRAP: ..." when a client followed a PASV address to another host.
    QString log() const;
    // The bytes clients sent in all uploads through the proxy so far, the
    // cut ones included.
    qint64 uploadedBytes() const;

    void stop();

private:
    QStringList arguments() const;
    void start();

    FaultProxyOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace relayon::test

#define RELAYON_REQUIRE_PROXY(proxy)                                                                        \
    do {                                                                                                    \
        if (!(proxy).isRunning())                                                                           \
            FAIL() << "fault proxy: " << (proxy).errorString().toStdString();                               \
    } while (false)
