#pragma once

#include "protocols/RemoteTargetFactory.h"

namespace relayon {

class TCommLog;
class TReleaseRun;
class TRunHost;

// What the front end gives the publishing of its runs.
struct TPublishingSetup {
    TTlsClientFiles certificates;
    // The front end's communication log, kept open across its runs; none:
    // nothing is logged.
    TCommLog *commLog = nullptr;
};

// A target's waits, prompts and host-key questions go to the run's front
// end; the setup's log and certificates serve every target.
TRemoteTargetHooks RunTargetHooks(TRunHost &host, const TPublishingSetup &setup = {});

// After the local folders: every FTP target gets the release, then every
// HTML page is made from its template and uploaded. A server that fails
// once is skipped for the rest of the run (and later runs of the same
// loaded task).
void RunPublishingPhase(TReleaseRun &run, const TPublishingSetup &setup);

} // namespace relayon
