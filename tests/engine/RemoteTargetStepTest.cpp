// The remote-target step against a target of no real protocol: what it
// deletes, makes and sends, and what it tells the user, for the states a
// server can be in. Any protocol that implements the seam gets this
// behaviour; the real FTP server runs are in tests/ftp.

#include "engine/ReleaseFiles.h"
#include "engine/RemoteTargetStep.h"
#include "engine/RunReporter.h"
#include "tasks/VersionNaming.h"
#include "testsupport/RecordingHost.h"

#include <gtest/gtest.h>

using namespace relayon;
using namespace relayon::test;

namespace {

// A server held in memory that records what was done to it.
class FakeRemote : public TRemoteTarget {
public:
    explicit FakeRemote(RecordingHost &host) : m_host(host) {}

    TRemoteTargetInfo info() const override
    {
        return {u"files.example"_s, u"files.example:1"_s, u"fake://files.example/pub"_s, u"Connecting"_s,
                u"Connection failed"_s};
    }
    TRemoteStatus prepare() override { return TRemoteStatus::success(); }
    TRemoteStatus connect() override
    {
        return refuseConnect.isEmpty() ? TRemoteStatus::success()
                                       : TRemoteStatus::failure(refuseConnect, u"Reply: "_s + refuseConnect);
    }
    QString notEncryptedReason() const override { return {}; }
    TRemoteStatus changeDir(const QString &) override
    {
        return folderExists ? TRemoteStatus::success() : TRemoteStatus::failure(u"no such folder"_s);
    }
    TRemoteStatus makeDir(const QString &folder) override
    {
        if (!folderExists)
            created << folder;
        folderExists = true;
        return TRemoteStatus::success();
    }
    TRemoteStatus list(QList<TRemoteEntry> &entries) override
    {
        entries.clear();
        for (const QString &name : std::as_const(files))
            entries.append({name, 1, {}});
        return TRemoteStatus::success();
    }
    TRemoteStatus remove(const QString &name) override
    {
        deleted << name;
        files.removeAll(name);
        return TRemoteStatus::success();
    }
    TRemoteStatus upload(const QString &, const QString &name, const TRemoteProgress &progress) override
    {
        progress(0, 10);
        if (name == cancelDuring)
            m_host.stop = true;
        if (name == failUpload)
            return TRemoteStatus::failure(u"the disk is full"_s);
        uploaded << name;
        progress(10, 10);
        return TRemoteStatus::success();
    }
    TRemoteStatus rename(const QString &, const QString &) override { return TRemoteStatus::success(); }
    TRemoteStatus setTime(const QString &, const QDateTime &) override
    {
        return timesUnsupported ? TRemoteStatus::unsupported() : TRemoteStatus::success();
    }
    TRemoteStatus size(const QString &, qint64 &bytes) override
    {
        bytes = 10;
        return TRemoteStatus::success();
    }
    QList<TDigestKind> digestKinds() override { return {}; }
    TRemoteStatus digest(const QString &, TDigestKind, QString &) override { return TRemoteStatus::unsupported(); }
    void disconnect() override { ++disconnects; }

    QString refuseConnect;
    bool folderExists = true;
    QStringList files;
    QString failUpload;
    QString cancelDuring;
    bool timesUnsupported = false;
    QStringList created, deleted, uploaded;
    int disconnects = 0;

private:
    RecordingHost &m_host;
};

struct Case {
    const char *name;
    // the server and the run
    bool copyFiles = true;
    QString refuseConnect{};
    bool folderExists = true;
    QStringList files{};
    int keepVersion = 0;
    QString failUpload{};
    QString cancelDuring{};
    bool timesUnsupported = false;
    // what should happen
    bool reached = true;
    QStringList created{}, deleted{}, uploaded{};
    quint32 counted = 0;
    QStringList shown{}; // among the front end's events, in this order
};

const QStringList kRelease{u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s};

const Case kCases[] = {
    {.name = "a missing folder is made and gets the release",
     .folderExists = false,
     .created = {u"pub/app"_s},
     .uploaded = kRelease,
     .counted = 3,
     .shown = {u"action: Connecting"_s, u"status: Connected to: files.example"_s,
               u"status: Remote directory: pub/app"_s, u"status:   Setup file: Setup-1.2.exe"_s,
               u"status:   MD5 checksum: Setup-1.2.md5"_s, u"status:   SHA256 checksum: Setup-1.2.sha256"_s}},
    {.name = "retention 0 removes every earlier version with its companions",
     .files = {u"Setup-1.0.exe"_s, u"Setup-1.0.md5"_s, u"Setup-1.1.exe"_s, u"readme.txt"_s, u"Setup-Pro-2.0.exe"_s},
     .deleted = {u"Setup-1.0.exe"_s, u"Setup-1.1.exe"_s, u"Setup-1.0.md5"_s},
     .uploaded = kRelease,
     .counted = 3,
     .shown = {u"status: Delete previous file versions (Setup-*.exe)"_s}},
    {.name = "retention 1 keeps other major versions",
     .files = {u"Setup-0.9.exe"_s, u"Setup-1.1.exe"_s},
     .keepVersion = 1,
     .deleted = {u"Setup-1.1.exe"_s},
     .uploaded = kRelease,
     .counted = 3,
     .shown = {u"status: Delete previous file versions (Setup-1*.exe)"_s}},
    {.name = "a failed upload is told and the rest still goes",
     .failUpload = u"Setup-1.2.md5"_s,
     .uploaded = {u"Setup-1.2.exe"_s, u"Setup-1.2.sha256"_s},
     .counted = 2,
     .shown = {u"status:   MD5 checksum: Setup-1.2.md5"_s, u"status:   ==> the disk is full"_s}},
    {.name = "a refused connection fails the server with the reason",
     .refuseConnect = u"530 Login incorrect."_s,
     .reached = false,
     .shown = {u"action: Connecting"_s, u"status: ==> Connection failed: 530 Login incorrect."_s,
               u"error box: Connection failed: 530 Login incorrect."_s}},
    {.name = "cancel lets the running upload end and sends nothing more",
     .cancelDuring = u"Setup-1.2.exe"_s,
     .uploaded = {u"Setup-1.2.exe"_s},
     .counted = 1,
     .shown = {u"status:   Setup file: Setup-1.2.exe"_s, u"status:   ==> Terminated by user"_s}},
    {.name = "a server without file times is told once",
     .timesUnsupported = true,
     .uploaded = kRelease,
     .counted = 3,
     .shown = {u"status:   Setup file: Setup-1.2.exe"_s, u"status:   The server cannot set file times"_s,
               u"status:   MD5 checksum: Setup-1.2.md5"_s}},
    {.name = "a simulation names the folder and changes nothing",
     .copyFiles = false,
     .folderExists = false,
     .files = {u"Setup-1.0.exe"_s},
     .counted = 3,
     .shown = {u"status: Folder would be created: pub/app"_s,
               u"status: Delete previous file versions (Setup-*.exe)"_s}},
};

std::string joined(const QStringList &names)
{
    return names.join(u", "_s).toStdString();
}

// The events of `shown` appear in `events` in that order.
bool inOrder(const QStringList &events, const QStringList &shown)
{
    qsizetype at = 0;
    for (const QString &line : shown) {
        at = events.indexOf(line, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

TEST(RemoteTargetStep, PublishesAccordingToTheServersState)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        TRunReporter reporter(host, true);
        CopyTask task;
        task.SetupFile = u"/rel/Setup.exe"_s;
        task.Version = u"1.2.0.0"_s;
        task.VersionLevel = 2;
        task.KeepVersion = c.keepVersion;
        task.CreateMd5 = true;
        TReleaseState state;
        state.releaseFile = u"/rel/Setup-1.2.exe"_s;
        state.md5File = u"/rel/Setup-1.2.md5"_s;
        state.sha256File = u"/rel/Setup-1.2.sha256"_s;

        FakeRemote target(host);
        target.refuseConnect = c.refuseConnect;
        target.folderExists = c.folderExists;
        target.files = c.files;
        target.failUpload = c.failUpload;
        target.cancelDuring = c.cancelDuring;
        target.timesUnsupported = c.timesUnsupported;

        TRemoteStepInput input;
        input.folder = u"pub/app"_s;
        input.files = ReleaseFilesFor(task, state, false);
        input.cleanupPattern = CleanupPattern(task.SetupFile, task.Version, task.KeepVersion);
        input.keepVersion = task.KeepVersion;
        TRemoteTargetStep step(reporter, task, c.copyFiles);
        quint32 counter = 0;
        EXPECT_EQ(step.publish(target, input, counter), c.reached);

        EXPECT_EQ(joined(target.created), joined(c.created));
        EXPECT_EQ(joined(target.deleted), joined(c.deleted));
        EXPECT_EQ(joined(target.uploaded), joined(c.uploaded));
        EXPECT_EQ(counter, c.counted);
        EXPECT_GE(target.disconnects, 1);
        EXPECT_TRUE(inOrder(host.events, c.shown)) << host.events.join(u'\n').toStdString();
        EXPECT_LE(host.events.filter(u"Terminated by user"_s).size(), 1);
        EXPECT_LE(host.events.filter(u"cannot set file times"_s).size(), 1);
    }
}
