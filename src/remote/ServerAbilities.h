#pragma once

#include "remote/RemoteTarget.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace relayon {

// What a server offers, as a simulation finds it: once per server and run.
struct TServerAbilities {
    QString server;                         // FtpServerUrl(par, false)
    QString protocol;                       // "FTP", "FTPS" or "SFTP"
    bool reached = false;                   // false: the fields below are unknown
    bool tls = false;
    std::optional<bool> tlsSessionResumed;  // empty: no TLS, or not known
    bool mlsd = false;
    bool mfmt = false;
    bool mdtm = false;
    bool size = false;
    bool restStream = false;
    QStringList hashCommands;               // as the server names them, e.g. "HASH SHA-256", "XMD5"
    std::optional<bool> loginFolderWritable; // empty: not checked (no --probe-write)

    QString failure;      // why the server was not reached, or the write probe failed
    QString probeLeftover; // the probe file that could not be deleted; empty when none is left
};

// The log lines that describe it, one ability per line.
QStringList AbilityLines(const TServerAbilities &abilities);

// How to look at a server that a target serves.
struct TAbilityProbe {
    // Fills in what the connection that was just made shows (FTP's
    // features); may be empty.
    std::function<void(TServerAbilities &)> readConnection;
    // Enters the folder the login starts in, for a target that keeps the
    // folder it entered across connections; may be empty.
    std::function<void()> enterLoginFolder;
    // Sends a tiny file under this (hidden) name into the login folder and
    // deletes it at once; empty: writing is not checked.
    QString probeName;
};

// Connects the target (prepared before), reads what it offers and, when
// asked, whether its login folder takes a file; disconnects after.
void ProbeAbilities(TRemoteTarget &target, const TAbilityProbe &probe, TServerAbilities &abilities);

} // namespace relayon
