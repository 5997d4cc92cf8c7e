#pragma once

#include "remote/ServerAbilities.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace relayon {

// One file sent to a target, or that would be sent in a simulation.
struct TFileResult {
    QString name;         // as it is named on the target
    qint64 bytes = 0;
    qint64 milliseconds = 0;
    // How its arrival was checked: "sha256", "sha1", "md5", "crc32" (the
    // server's digest), "size", or "none".
    QString verification = QStringLiteral("none");
    QString error;        // empty when it arrived
};

// How one target of a run fared: a local folder, an FTP target, or the
// server a page goes to.
struct TTargetResult {
    enum class TOutcome { Ok, Failed, Skipped };
    // What kind of failure the reason is, for whoever acts on it.
    enum class TFailure {
        None,
        Retryable,   // the connection broke or timed out: a later try may get through
        NeedsPerson, // a password, host key, certificate or the task wants someone first
        Refused,     // the server refused what was asked of it
        Cancelled,   // the user cancelled the run
    };

    QString target;
    TOutcome outcome = TOutcome::Ok;
    QString reason;        // why it failed or was skipped
    quint32 filesSent = 0; // files that arrived there (or would, in a simulation)
    QString kind;          // "folder", "ftp", "sftp" or "page"
    QString server;        // the server's address ("ftp://host:21"); empty for a folder
    QString folder;        // the local or remote folder
    QList<TFileResult> files;
    QStringList errors;    // every failure reported while serving it
    TFailure failure = TFailure::None; // of the reason, when it failed
    bool reached = true;   // false: the server could not be connected to or its folder entered
    QStringList unchanged; // files it held already, not sent again
};

// What the front end shows at the end of a run.
struct TRunSummary {
    bool simulation = false;
    QList<TTargetResult> targets;
    quint32 filesCopied = 0;
    QDateTime started;         // UTC
    qint64 milliseconds = 0;   // the whole run
    // What each server offers, once per server; a simulation finds it out.
    QList<TServerAbilities> servers;
};

// Makes `result` the entry of a target the run did not serve: skipped for
// `reason`, with nothing sent and no file of its own.
void MarkSkipped(TTargetResult &result, const QString &reason);

// Makes `reason` the reason `result` failed for, the last of its errors.
void AddFailure(TTargetResult &result, TTargetResult::TFailure kind, const QString &reason);

// One line per target: "<target>: ok, 6 file(s) sent" and the like.
QStringList SummaryLines(const TRunSummary &summary);

// The last words of a simulation, which copies nothing.
QString SimulationEndText(quint32 files);

} // namespace relayon
