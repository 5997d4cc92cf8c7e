#pragma once

#include "tasks/CopyTask.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/RelayonProcess.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace relayon::test {

// One file line of a target in the run log: what the run says it did.
struct LoggedFile {
    QString target; // the destination or remote directory line's folder
    QString name;   // the name on the target
    bool copied = false;
};

// A release tree like an author's (the exe with its version resource, a
// setup of a few MiB, version files, a document), a task publishing it,
// and the checks every fault case makes: the sources are as they were, and
// what the log reports as copied is whole on its target.
class ReleaseTree : public ::testing::Test {
protected:
    void SetUp() override;

    // Saves the task and runs "relayon -force -continue <task>".
    ProcessResult run(const QStringList &extraOptions = {}, int timeoutMs = 120000);
    // For a test that starts relayon itself, to act during the run.
    QString taskFile() const { return m_taskFile; }
    void saveTask();
    // Writes "Section/Key=Value" lines over the saved task file as an
    // author would type them; "{root}" in a value is the release tree.
    void writeTaskValues(const QStringList &values);

    // One FTP target on server 0, in the server's folder.
    void publishTo(const TFtpSettings &server);
    // The task signs with the key of `gpg`, which the run's gpg uses.
    void signWith(const GpgHome &gpg);

    QStringList logLines() const;
    QString logText() const { return logLines().join(u'\n'); }
    // The file lines of the FTP targets (after "Remote directory:") or of
    // the local ones (after "Destination directory:").
    QList<LoggedFile> loggedFiles(bool ftp) const;

    // Fails the test when a source changed, or when a file the log reports
    // as copied differs from its source on the target (`targetDir` holds
    // the target's files, e.g. the server's root on disk).
    void expectSourcesUntouched() const;
    void expectCopiedFilesWhole(const QString &targetDir, bool ftp) const;
    // Every file of the release is on the target, equal to its source.
    void expectReleaseComplete(const QString &targetDir, bool withVersionFiles) const;
    // What every fault case asks of a run: the sources are untouched, what
    // the log reports as copied is whole in `targetDir`, a run with a
    // failed file ends with 2, and one that ends with 0 published it all.
    void expectHonestRun(const ProcessResult &r, const QString &targetDir, bool ftp) const;
    // Points the task straight at the server (no proxy, no faults) and runs
    // again: the release must then be complete.
    void expectNextRunCompletes(const FtpTestServer &server);

    // The local file a target name comes from.
    QString sourceOf(const QString &targetName) const;
    QByteArray setupBytes() const { return m_setupBytes; }

    QTemporaryDir m_dir;
    QString root;
    CopyTask task;
    RelayonProcess relayon;
    QString releaseName = QStringLiteral("MyAppSetup-4.7.0312.exe");

private:
    QString m_taskFile;
    QByteArray m_setupBytes;
    QHash<QString, QByteArray> m_sources; // path -> bytes when the test began
};

// The message of a failed expectation about a run.
std::string describe(const ProcessResult &r, const QString &log);

} // namespace relayon::test
