#pragma once

#include "tasks/FtpSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace relayon::sftp {

// Where and as whom ssh logs in, as a task gives it. Only what is set here
// reaches ssh's command line; everything else stays in the user's ssh_config.
struct TSshEndpoint {
    QString host;        // a host name, an address or a Host alias of ssh_config
    qint32 port = 0;     // 0: the port ssh_config gives (22 by default)
    QString user;        // empty: the user ssh_config gives
    QString keyFile;     // empty: the identities ssh_config and the agent give
    QByteArray password; // empty: asked when ssh wants one
    QByteArray keyPassphrase;
    QString pinnedHostKey; // "SHA256:<base64>"; empty: known_hosts decides
    int connectTimeoutMs = 20000;
};

// The endpoint of an SFTP server of a task. Port 22 is left to ssh_config,
// so that a Host alias keeps the port it names.
TSshEndpoint SshEndpointOf(const TFtpParams &par);

// Why a field of the endpoint cannot be given to ssh, or empty when all can:
// a leading "-" would be read as an option, and a control character would
// split or end a line of ssh_config or known_hosts.
QString SshEndpointProblem(const TSshEndpoint &endpoint);

// Files of the caller's making that replace the user's for one connection.
struct TSshFiles {
    QString configFile;       // -F; empty: the user's and the system's ssh_config
    QString userKnownHosts;   // empty: the user's known_hosts
    bool onlyUserKnownHosts = false; // the system's known_hosts are not consulted
};

// A value for "-oName=VALUE" naming one file, quoted for ssh's option parser
// and with "%" kept from token expansion; none for a path ssh cannot be
// given (a double quote or a control character).
std::optional<QString> SshFileOptionValue(const QString &path);

// The arguments of the ssh that carries the SFTP channel (without the
// program name). The endpoint must have passed SshEndpointProblem().
QStringList SshSftpArguments(const TSshEndpoint &endpoint, const TSshFiles &files);

// The arguments of an ssh that only learns the server's host key: it takes
// any key into `knownHosts` (a file of our own, empty at first), offers no
// credential and leaves once the key is written. `excludedAlgorithms`
// (ssh's algorithm names) makes the server offer another key type.
QStringList SshProbeArguments(const TSshEndpoint &endpoint, const TSshFiles &files, const QString &knownHosts,
                              const QStringList &excludedAlgorithms);

} // namespace relayon::sftp
