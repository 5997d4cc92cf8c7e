#include "engine/RunSummary.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace relayon {

void MarkSkipped(TTargetResult &result, const QString &reason)
{
    result.outcome = TTargetResult::TOutcome::Skipped;
    result.reason = reason;
    result.filesSent = 0;
    result.files.clear();
    result.errors.clear();
}

void AddFailure(TTargetResult &result, TTargetResult::TFailure kind, const QString &reason)
{
    result.outcome = TTargetResult::TOutcome::Failed;
    result.reason = reason;
    result.failure = kind;
    result.errors << reason;
}

QStringList SummaryLines(const TRunSummary &summary)
{
    QStringList lines;
    for (const TTargetResult &result : summary.targets) {
        // The count also goes into the line of a failed target, since part of the files may have
        // arrived: "name: failed (reason), 2 file(s) sent". A skipped target shows its reason
        // alone.
        const QString files = SafeFormat(summary.simulation ? tx("%u file(s) would be sent") : tx("%u file(s) sent"),
                                         {result.filesSent});
        switch (result.outcome) {
        case TTargetResult::TOutcome::Ok:
            lines << SafeFormat(tx("%s: ok, %s"), {result.target, files});
            break;
        case TTargetResult::TOutcome::Failed:
            lines << SafeFormat(tx("%s: failed (%s), %s"), {result.target, result.reason, files});
            break;
        case TTargetResult::TOutcome::Skipped:
            lines << SafeFormat(tx("%s: skipped (%s)"), {result.target, result.reason});
            break;
        }
    }
    return lines;
}

QString SimulationEndText(quint32 files)
{
    return SafeFormat(tx("Simulation: %u file(s) would be copied"), {files});
}

} // namespace relayon
