#pragma once

#include "ftp/FtpRemoteTarget.h"
#include "ftp/wire/FtpClient.h"
#include "tasks/FtpSettings.h"
#include "testsupport/FtpTestServer.h"

namespace relayon::test {

// A task's server that publishes to the test server: passive, and TLS
// required when the server speaks it. `host`/`port` reach it another way
// (a proxy in front of it); empty means the server's own address.
TFtpSettings TaskServerFor(const FtpTestServer &server, qint32 id = 0, const QString &host = {}, quint16 port = 0);

// What TExtFtp::ApplyServerSettings needs to reach the test server (or `host`/`port`
// in front of it), with time-outs short enough for a test to fail rather
// than hang. The password is the client's to set.
TFtpParams ClientParamsFor(const FtpTestServer &server, const QString &host = {}, quint16 port = 0);

// Client settings that log in to the test server, with time-outs short
// enough for a test to fail rather than hang.
void LogInTo(ftp::TFtpClientSettings &settings, const FtpTestServer &server);

// Hooks of an FTP target that nobody watches: the interface wait lets an
// upload report its progress to the thread that waits for it; nothing is
// cancelled and nobody can be asked for a password.
TRemoteTargetHooks QuietTargetHooks();

} // namespace relayon::test
