#pragma once

#include "crypt/FileDigests.h"

#include <QString>

namespace relayon {

// The working values of one run that later steps and the publishing phase
// read: what was produced and where it lies.
struct TReleaseState {
    QString releaseFile;    // the versioned setup; a simulation only names it, in the preview folder
    QString contentFile;    // what the release holds when that is not releaseFile (a simulation's setup)
    QString previewFolder;  // where a simulation writes what it must not write beside the release
    QString cleanupPattern; // earlier versions to remove from the targets
    bool versionInfoAvailable = false;
    QString verFile;
    QString locFile;
    TReleaseDigests digests;
    QString md5File; // set only when both checksum files were written
    QString sha256File;
    bool signatureAvailable = false;
    QString signatureFile;
    QString sha256List; // the release's checksum lists; set only when written
    QString md5List;
    bool listSignatureAvailable = false; // of the SHA-256 list
    QString listSignatureFile;
    quint32 filesCopied = 0;
    // Part of every temporary name this run gives a file in transit, so
    // that runs publishing to one folder at once never share one.
    QString runToken;

    QString releaseContent() const { return contentFile.isEmpty() ? releaseFile : contentFile; }
    bool simulation() const { return !previewFolder.isEmpty(); }
};

} // namespace relayon
