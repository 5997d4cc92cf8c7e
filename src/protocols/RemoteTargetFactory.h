// protocols/: the protocol factory: which protocols there are and how a
// target of each is made from a server's settings. The one place that
// knows every protocol folder; the engine asks it and names none. May use
// platform/, base/, crypt/, tasks/, remote/ and the protocol folders.

#pragma once

#include "ftp/FtpRemoteTarget.h"
#include "remote/RemoteTarget.h"
#include "tasks/FtpSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace relayon {

class TCommLog;

// What any target may ask of the front end while it works, and what the
// front end gives every target of a run.
struct TRemoteTargetHooks {
    // Lets the interface handle pending events; true once the user cancelled.
    std::function<bool()> interfaceWait;
    // True once the user cancelled.
    std::function<bool()> cancelled;
    // A password or passphrase typed by the user, or none when declined.
    std::function<std::optional<QByteArray>(const QString &title, const QString &prompt)> askPassword;
    // False when nobody can be asked (no terminal, no window).
    std::function<bool()> canAskPassword;
    // True when the user trusts a host key and wants it remembered.
    std::function<bool(const QString &server, const QString &keyType, const QString &fingerprint)> trustHostKey;

    // The run's communication log; none: nothing is logged.
    TCommLog *commLog = nullptr;
    // Shared by the targets of one run; none: each target keeps its own.
    TTypedSecrets *typed = nullptr;
    // For protocols over TLS.
    TFtpCertificates certificates;
};

// A fresh target for the server `par` describes (with the folder and the
// secrets of this target in it); null when the program has no such
// protocol.
std::unique_ptr<TRemoteTarget> MakeRemoteTarget(const TFtpParams &par, const TRemoteTargetHooks &hooks);

// How the run report names targets of the server's protocol ("ftp",
// "sftp"); empty when the program has no such protocol.
QString RemoteTargetKind(const TFtpParams &par);

} // namespace relayon
