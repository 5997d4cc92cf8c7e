// sftp/: SFTP servers as remote targets, over libssh2. May use platform/,
// base/, tasks/ and remote/.

#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

namespace relayon::sftp {

// Owners of the library's handles. A session says goodbye before it is
// freed; the others only free.
struct TSessionFree {
    void operator()(LIBSSH2_SESSION *s) const
    {
        libssh2_session_set_blocking(s, 0);
        (void)libssh2_session_disconnect(s, "done");
        libssh2_session_free(s);
    }
};
struct TSftpFree {
    void operator()(LIBSSH2_SFTP *s) const { (void)libssh2_sftp_shutdown(s); }
};
struct TSftpHandleFree {
    void operator()(LIBSSH2_SFTP_HANDLE *h) const { (void)libssh2_sftp_close_handle(h); }
};
struct TKnownHostsFree {
    void operator()(LIBSSH2_KNOWNHOSTS *k) const { libssh2_knownhost_free(k); }
};
struct TAgentFree {
    void operator()(LIBSSH2_AGENT *a) const
    {
        (void)libssh2_agent_disconnect(a);
        libssh2_agent_free(a);
    }
};

using TSessionPtr = std::unique_ptr<LIBSSH2_SESSION, TSessionFree>;
using TSftpPtr = std::unique_ptr<LIBSSH2_SFTP, TSftpFree>;
using TSftpHandlePtr = std::unique_ptr<LIBSSH2_SFTP_HANDLE, TSftpHandleFree>;
using TKnownHostsPtr = std::unique_ptr<LIBSSH2_KNOWNHOSTS, TKnownHostsFree>;
using TAgentPtr = std::unique_ptr<LIBSSH2_AGENT, TAgentFree>;

// The library is set up once for the program's life (its crypto back end
// is process-wide).
void InitSshLibrary();

} // namespace relayon::sftp
