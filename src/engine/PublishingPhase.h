#pragma once

namespace relayon {

class TExtFtp;
class TReleaseRun;

// After the local folders: every FTP target gets the release, then every
// HTML page is made from its template and uploaded. A server that fails
// once is skipped for the rest of the run (and later runs of the same
// loaded task).
void RunPublishingPhase(TReleaseRun &run, TExtFtp &ftp);

} // namespace relayon
