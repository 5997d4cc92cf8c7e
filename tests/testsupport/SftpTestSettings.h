#pragma once

#include "tasks/FtpSettings.h"
#include "testsupport/SshServer.h"

namespace relayon::test {

// A task's SFTP server that logs in to `server` with the test's key into
// `folder`; `port` reaches it another way (a proxy in front of it), 0 means
// the server's own port. Its host key is not pinned: a test that wants the
// key known sets HostKey or a known_hosts line itself.
TFtpSettings SftpTaskServerFor(const SshServer &server, qint32 id, const QString &folder, quint16 port = 0);

} // namespace relayon::test
