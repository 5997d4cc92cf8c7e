#pragma once

#include "crypt/FileDigests.h"
#include "engine/RunSummary.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace relayon {

class TReleaseRun;

// What a run leaves for programs that read it (CI jobs): one JSON
// document, whatever the outcome. The fields are listed in README.
struct TRunReport {
    QString program;
    QString programVersion;
    QString taskFile;
    QString version;          // as read from the product's exe file
    QString releaseFolder;    // where the versioned files were written
    QStringList releaseNames; // the versioned setup first, then what was made beside it
    TReleaseDigests digests;
    TRunSummary summary;
    // By target: the files it held already as they are (--skip-unchanged).
    QHash<QString, QSet<QString>> unchangedFiles;
    QStringList errors;
    int exitCode = 0;
};

// The report of a run that ended with `exitCode`.
TRunReport ReportOf(const TReleaseRun &run, int exitCode);

QByteArray RunReportJson(const TRunReport &report);

// Writes the document under a temporary name and renames it into place, so
// a reader never sees half a report; it is made 0600 and never written
// through a symbolic link. False with `error` set when it could not be
// written.
bool WriteRunReport(const QString &fileName, const TRunReport &report, QString &error);

} // namespace relayon
