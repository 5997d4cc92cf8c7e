#pragma once

#include "ftp/FtpRemoteTarget.h"

namespace relayon {

class TExtFtp;
class TReleaseRun;
class TRunHost;

// An FTP target's waits and password prompts go to the run's front end.
TFtpTargetHooks FtpTargetHooks(TRunHost &host);

// After the local folders: every FTP target gets the release, then every
// HTML page is made from its template and uploaded. A server that fails
// once is skipped for the rest of the run (and later runs of the same
// loaded task).
void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp);

} // namespace relayon
