#pragma once

#include "remote/ServerAbilities.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace relayon {

// How one target of a run fared: a local folder, an FTP target, or the
// server a page goes to.
struct TTargetResult {
    enum class TOutcome { Ok, Failed, Skipped };

    QString target;
    TOutcome outcome = TOutcome::Ok;
    QString reason;        // why it failed or was skipped
    quint32 filesSent = 0; // files that arrived there (or would, in a simulation)
};

// What the front end shows at the end of a run.
struct TRunSummary {
    bool simulation = false;
    QList<TTargetResult> targets;
    quint32 filesCopied = 0;
    // What each server offers, once per server; a simulation finds it out.
    QList<TServerAbilities> servers;
};

// One line per target: "<target>: ok, 6 file(s) sent" and the like.
QStringList SummaryLines(const TRunSummary &summary);

// The last words of a simulation, which copies nothing.
QString SimulationEndText(quint32 files);

} // namespace relayon
