// protocols/: the protocol factory: which protocols there are and how a
// target of each is made from a server's settings. The one place that
// knows every protocol folder; the engine asks it and names none. May use
// platform/, base/, crypt/, tasks/, remote/ and the protocol folders.

#pragma once

#include "remote/RemoteTarget.h"
#include "tasks/FtpSettings.h"

#include <QString>

#include <memory>

namespace relayon {

// A fresh target for the server `par` describes (with the folder and the
// secrets of this target in it); null when the program has no such
// protocol.
std::unique_ptr<TRemoteTarget> MakeRemoteTarget(const TFtpParams &par, const TRemoteTargetHooks &hooks);

// How the run report names targets of the server's protocol ("ftp",
// "sftp"); empty when the program has no such protocol.
QString RemoteTargetKind(const TFtpParams &par);

} // namespace relayon
