#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace relayon::test {

// How the scripted server ends the data of a listing or download.
enum class TlsDataEnd {
    CloseNotify,  // close_notify, then the TCP close
    TcpClose,     // the TCP close alone, as many servers end data connections
    ForgedRecord, // a record that fails its integrity check, then the TCP close
};

struct ScriptedFtpsOptions {
    // Protocol versions the server accepts (TLS1_VERSION ...); 0 leaves
    // OpenSSL's choice. Versions below 1.2 get security level 0, which they
    // need.
    int minVersion = 0;
    int maxVersion = 0;
    // What LIST and RETR send, and how their data ends.
    QByteArray data = "-rw-r--r-- 1 ftp ftp 5 Jan 01 12:00 a.txt\r\n";
    TlsDataEnd end = TlsDataEnd::CloseNotify;
    // After its reply to this command the server closes the control
    // connection without close_notify, as servers do after an idle time-out.
    QByteArray hangUpAfter = {};
    // False: no session cache and no tickets, so a data connection cannot
    // resume the control connection's session.
    bool resumeSessions = true;
};

// A one-connection FTPS server in a thread of the test, for what real servers
// cannot be made to do: explicit TLS (AUTH TLS) on loopback with the shared
// TestPki's server certificate, login with any user, PWD, PBSZ, PROT, TYPE,
// EPSV/PASV, and LIST or RETR over a TLS data connection that ends as the
// options say; the transfer is then reported complete ("226"). Started by the
// constructor, stopped by the destructor.
//
//     ScriptedFtpsServer server({.end = TlsDataEnd::ForgedRecord});
//     ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
class ScriptedFtpsServer {
public:
    explicit ScriptedFtpsServer(ScriptedFtpsOptions options = {});
    ~ScriptedFtpsServer();
    ScriptedFtpsServer(const ScriptedFtpsServer &) = delete;
    ScriptedFtpsServer &operator=(const ScriptedFtpsServer &) = delete;

    bool isRunning() const { return m_listenFd >= 0; }
    QString errorString() const { return m_error; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // The commands received so far (PASS with its argument masked) and the
    // server's own remarks ("TLS handshake failed: ...").
    QStringList record() const;

private:
    struct Session;
    void serve();
    void note(const QString &line);

    ScriptedFtpsOptions m_options;
    int m_listenFd = -1;
    quint16 m_port = 0;
    QString m_error;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QStringList m_record;
    std::thread m_thread;
};

} // namespace relayon::test
