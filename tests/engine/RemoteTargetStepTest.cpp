// The remote-target step against a target of no real protocol: what it
// deletes, makes, sends and renames, and what it tells the user, for the
// states a server can be in. Any protocol that implements the seam gets
// this behaviour; the real FTP server runs are in tests/ftp and
// tests/reliability.

#include "engine/ReleaseFiles.h"
#include "engine/RemoteTargetStep.h"
#include "engine/RunReporter.h"
#include "tasks/VersionNaming.h"
#include "testsupport/RecordingHost.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace relayon;
using namespace relayon::test;

namespace {

// Returns no bytes for a file that cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server held in memory: its files with their bytes, and a journal of
// what was done to it.
class FakeRemote : public TRemoteTarget {
public:
    // Needs the host because an upload can press cancel on it while it runs.
    explicit FakeRemote(RecordingHost &host) : m_host(host) {}

    TRemoteTargetInfo info() const override
    {
        return {u"files.example"_s, u"files.example:1"_s, u"fake://files.example/pub"_s, u"Connecting"_s,
                u"Connection failed"_s};
    }
    TRemoteStatus prepare() override
    {
        return refusePrepare.isEmpty() ? TRemoteStatus::success() : TRemoteStatus::failure(refusePrepare);
    }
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
            journal << u"MKD "_s + folder;
        folderExists = true;
        return TRemoteStatus::success();
    }
    TRemoteStatus list(QList<TRemoteEntry> &entries) override
    {
        entries.clear();
        for (auto it = store.cbegin(); it != store.cend(); ++it)
            entries.append({it.key(), it.value().size(), times.value(it.key())});
        return TRemoteStatus::success();
    }
    TRemoteStatus remove(const QString &name) override
    {
        journal << u"DELE "_s + name;
        store.remove(name);
        return TRemoteStatus::success();
    }
    TRemoteStatus upload(const QString &source, const QString &name, const TRemoteProgress &progress) override
    {
        QByteArray bytes = readAll(source);
        progress(0, bytes.size());
        journal << u"STOR "_s + name;
        if (name == cancelDuring)
            m_host.stop = true;
        if (name == cancelCut) { // Cancel ends the transfer halfway
            m_host.stop = true;
            store[name] = bytes.left(bytes.size() / 2);
            progress(bytes.size() / 2, bytes.size());
            return TRemoteStatus::failure(u"Terminated by user"_s);
        }
        if (name == failUpload)
            return TRemoteStatus::failure(u"the disk is full"_s);
        if (corrupt.value(name) > 0) { // the network changed a byte on the way
            --corrupt[name];
            bytes[0] = char(bytes[0] ^ 0x55);
        }
        progress(bytes.size(), bytes.size());
        store[name] = bytes;
        return TRemoteStatus::success();
    }
    TRemoteStatus rename(const QString &from, const QString &to) override
    {
        journal << u"RNFR "_s + from + u" RNTO "_s + to;
        if (renames == Renames::Never || (renames == Renames::NotOverAName && store.contains(to)))
            return TRemoteStatus::failure(u"550 Not allowed"_s);
        store[to] = store.take(from);
        return TRemoteStatus::success();
    }
    TRemoteStatus setTime(const QString &, const QDateTime &) override
    {
        return timesUnsupported ? TRemoteStatus::unsupported() : TRemoteStatus::success();
    }
    TRemoteStatus size(const QString &name, qint64 &bytes) override
    {
        if (!store.contains(name))
            return TRemoteStatus::failure(u"550 No such file"_s);
        bytes = store.value(name).size();
        return TRemoteStatus::success();
    }
    QList<TDigestKind> digestKinds() override { return sha256 ? QList<TDigestKind>{TDigestKind::Sha256} : QList<TDigestKind>{}; }
    TRemoteStatus digest(const QString &name, TDigestKind, QString &hex) override
    {
        if (!store.contains(name))
            return TRemoteStatus::failure(u"550 No such file"_s);
        hex = QString::fromLatin1(QCryptographicHash::hash(store.value(name), QCryptographicHash::Sha256).toHex());
        return TRemoteStatus::success();
    }
    void disconnect() override { ++disconnects; }

    enum class Renames { Always, NotOverAName, Never };
    QString refusePrepare;
    QString refuseConnect;
    bool folderExists = true;
    QMap<QString, QByteArray> store;
    QString failUpload;
    QString cancelDuring;
    QString cancelCut;
    bool timesUnsupported = false;
    Renames renames = Renames::Always;
    bool sha256 = false;
    QMap<QString, int> corrupt; // name -> uploads that arrive damaged
    QMap<QString, QDateTime> times; // as listed; invalid when not said
    // Holds only commands that change the server, the refused ones included. Connecting, listing,
    // changing the folder and checking a file leave no line.
    QStringList journal;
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
    QStringList files{}; // on the server before the run
    QStringList aged{};  // too, untouched for days
    int keepVersion = 0;
    QString failUpload{};
    QString cancelDuring{}; // the upload that Cancel comes during, whole all the same
    QString cancelCut{};    // the upload that Cancel ends halfway
    bool withLocation = false;
    bool timesUnsupported = false;
    FakeRemote::Renames renames = FakeRemote::Renames::Always;
    bool temporaryNames = true;
    bool sha256 = false;
    QMap<QString, int> corrupt{};
    // what should happen
    bool reached = true;
    QStringList journal{}; // among what was done to the server, in this order
    QStringList absent{};  // commands that must not appear
    QStringList stored{};  // the server's files afterwards
    quint32 counted = 0;
    QStringList shown{}; // among the front end's events, in this order
};

const QString kSetup = u"Setup-1.2.exe"_s;
// The name the setup has in transit: a dot, its own name, the run's token and the ending. It has
// to match the token that the test passes to the step.
const QString kTemp = u".Setup-1.2.exe.r7.part"_s;
// What a complete release leaves on the server. The test also creates its local files from this
// list. It has to stay above the cases, which copy it while they are initialised.
const QStringList kRelease{u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s, u"app.ver"_s};

const Case kCases[] = {
    {.name = "a missing folder is made and every file arrives under a temporary name first",
     .folderExists = false,
     .journal = {u"MKD pub/app"_s, u"STOR .Setup-1.2.exe.r7.part"_s, u"RNFR .Setup-1.2.exe.r7.part RNTO Setup-1.2.exe"_s,
                 u"STOR .Setup-1.2.md5.r7.part"_s, u"STOR .Setup-1.2.sha256.r7.part"_s, u"STOR .app.ver.r7.part"_s,
                 u"RNFR .app.ver.r7.part RNTO app.ver"_s},
     .stored = kRelease,
     .counted = 4,
     .shown = {u"action: Connecting"_s, u"status: Connected to: files.example"_s,
               u"status: Remote directory: pub/app"_s, u"status:   Setup file: Setup-1.2.exe"_s,
               u"status:   MD5 checksum: Setup-1.2.md5"_s, u"status:   SHA256 checksum: Setup-1.2.sha256"_s,
               u"status:   Version info: app.ver"_s}},
    {.name = "retention 0 removes every earlier version with its companions, after the release arrived",
     .files = {u"Setup-1.0.exe"_s, u"Setup-1.0.md5"_s, u"Setup-1.1.exe"_s, u"readme.txt"_s, u"Setup-Pro-2.0.exe"_s,
               u".Setup-1.1.exe.x9.part"_s},
     .journal = {u"RNFR .app.ver.r7.part RNTO app.ver"_s, u"DELE Setup-1.0.exe"_s, u"DELE Setup-1.1.exe"_s,
                 u"DELE Setup-1.0.md5"_s},
     .absent = {u"DELE readme.txt"_s, u"DELE Setup-Pro-2.0.exe"_s, u"DELE .Setup-1.1.exe.x9.part"_s,
                u"DELE Setup-1.2.exe"_s},
     .stored = kRelease + QStringList{u"readme.txt"_s, u"Setup-Pro-2.0.exe"_s, u".Setup-1.1.exe.x9.part"_s},
     .counted = 4,
     .shown = {u"status: Copy files"_s, u"status:   Version info: app.ver"_s,
               u"status: Delete previous file versions (Setup-*.exe)"_s}},
    {.name = "what killed runs left in transit goes once stale; a parallel run's and a stranger's stay",
     .files = {u".Setup-1.2.exe.11112222.part"_s},
     .aged = {u".Setup-1.2.exe.0badc0de.part"_s, u".Setup-1.1.exe.part"_s, u".notes.part"_s},
     .journal = {u"RNFR .app.ver.r7.part RNTO app.ver"_s, u"DELE .Setup-1.1.exe.part"_s,
                 u"DELE .Setup-1.2.exe.0badc0de.part"_s},
     .absent = {u"DELE .Setup-1.2.exe.11112222.part"_s, u"DELE .notes.part"_s},
     .stored = kRelease + QStringList{u".Setup-1.2.exe.11112222.part"_s, u".notes.part"_s},
     .counted = 4},
    {.name = "retention 1 keeps other major versions",
     .files = {u"Setup-0.9.exe"_s, u"Setup-1.1.exe"_s},
     .keepVersion = 1,
     .journal = {u"DELE Setup-1.1.exe"_s},
     .absent = {u"DELE Setup-0.9.exe"_s},
     .stored = kRelease + QStringList{u"Setup-0.9.exe"_s},
     .counted = 4,
     .shown = {u"status: Delete previous file versions (Setup-1*.exe)"_s}},
    {.name = "a failed checksum upload keeps the version file and the earlier versions",
     .files = {u"Setup-1.1.exe"_s, u"app.ver"_s},
     .failUpload = u".Setup-1.2.md5.r7.part"_s,
     .absent = {u"DELE Setup-1.1.exe"_s, u"STOR .app.ver.r7.part"_s},
     .stored = {u"Setup-1.1.exe"_s, u"app.ver"_s, u"Setup-1.2.exe"_s, u"Setup-1.2.sha256"_s},
     .counted = 2,
     .shown = {u"status:   MD5 checksum: Setup-1.2.md5"_s, u"status:   ==> the disk is full"_s,
               u"status:   SHA256 checksum: Setup-1.2.sha256"_s,
               u"status: Version files not sent: the release did not arrive whole"_s,
               u"status: Previous file versions kept: the release did not arrive whole"_s}},
    {.name = "a failed setup upload sends nothing that belongs to it and leaves no half file",
     .files = {u"Setup-1.1.exe"_s},
     .failUpload = kTemp,
     .journal = {u"STOR .Setup-1.2.exe.r7.part"_s, u"DELE .Setup-1.2.exe.r7.part"_s},
     .absent = {u"STOR .Setup-1.2.md5.r7.part"_s, u"STOR .app.ver.r7.part"_s, u"DELE Setup-1.1.exe"_s},
     .stored = {u"Setup-1.1.exe"_s},
     .shown = {u"status:   ==> the disk is full"_s}},
    {.name = "a refused connection fails the server with the reason",
     .refuseConnect = u"530 Login incorrect."_s,
     .reached = false,
     .shown = {u"action: Connecting"_s, u"status: ==> Connection failed: 530 Login incorrect."_s,
               u"error box: Connection failed: 530 Login incorrect."_s}},
    {.name = "cancel lets the running upload end and take its place, and sends nothing more",
     .files = {u"Setup-1.1.exe"_s},
     .cancelDuring = kTemp,
     .absent = {u"STOR .Setup-1.2.md5.r7.part"_s, u"DELE Setup-1.1.exe"_s},
     .stored = {u"Setup-1.1.exe"_s, u"Setup-1.2.exe"_s},
     .counted = 1,
     .shown = {u"status:   Setup file: Setup-1.2.exe"_s, u"status:   ==> Terminated by user"_s}},
    {.name = "cancel as the version file arrives whole keeps it back while the location file would follow",
     .files = {u"app.ver"_s, u"app.loc"_s},
     .cancelDuring = u".app.ver.r7.part"_s,
     .withLocation = true,
     .journal = {u"STOR .app.ver.r7.part"_s, u"DELE .app.ver.r7.part"_s},
     .absent = {u"RNFR .app.ver.r7.part RNTO app.ver"_s, u"STOR .app.loc.r7.part"_s},
     .stored = {u"Setup-1.2.exe"_s, u"Setup-1.2.md5"_s, u"Setup-1.2.sha256"_s, u"app.ver"_s, u"app.loc"_s},
     .counted = 3},
    {.name = "cancel as the location file arrives whole puts it beside the version file",
     .files = {u"app.ver"_s, u"app.loc"_s},
     .cancelDuring = u".app.loc.r7.part"_s,
     .withLocation = true,
     .journal = {u"RNFR .app.ver.r7.part RNTO app.ver"_s, u"RNFR .app.loc.r7.part RNTO app.loc"_s},
     .stored = kRelease + QStringList{u"app.loc"_s},
     .counted = 5},
    {.name = "cancel halfway through an upload under its temporary name leaves nothing of it",
     .files = {u"Setup-1.1.exe"_s},
     .cancelCut = kTemp,
     .journal = {u"STOR .Setup-1.2.exe.r7.part"_s, u"DELE .Setup-1.2.exe.r7.part"_s},
     .absent = {u"RNFR .Setup-1.2.exe.r7.part RNTO Setup-1.2.exe"_s, u"STOR .Setup-1.2.md5.r7.part"_s},
     .stored = {u"Setup-1.1.exe"_s},
     .shown = {u"status:   Setup file: Setup-1.2.exe"_s, u"status:   ==> Terminated by user"_s}},
    {.name = "cancel halfway through an upload under its own name leaves nothing of it",
     .files = {u"Setup-1.1.exe"_s},
     .cancelCut = kSetup,
     .temporaryNames = false,
     .journal = {u"STOR Setup-1.2.exe"_s, u"DELE Setup-1.2.exe"_s},
     .absent = {u"STOR Setup-1.2.md5"_s, u"DELE Setup-1.1.exe"_s},
     .stored = {u"Setup-1.1.exe"_s}},
    {.name = "a server without file times is told once",
     .timesUnsupported = true,
     .stored = kRelease,
     .counted = 4,
     .shown = {u"status:   Setup file: Setup-1.2.exe"_s, u"status:   The server cannot set file times"_s,
               u"status:   MD5 checksum: Setup-1.2.md5"_s}},
    {.name = "a simulation names the folder and the order, and changes nothing",
     .copyFiles = false,
     .folderExists = false,
     .files = {u"Setup-1.0.exe"_s},
     .absent = {u"STOR .Setup-1.2.exe.r7.part"_s, u"DELE Setup-1.0.exe"_s, u"MKD pub/app"_s},
     .stored = {u"Setup-1.0.exe"_s},
     .counted = 4,
     .shown = {u"status: Folder would be created: pub/app"_s, u"status: Copy files"_s,
               u"status:   Version info: app.ver"_s, u"status: Delete previous file versions (Setup-*.exe)"_s}},
    {.name = "a server that will not rename over a name gets the old file removed first",
     .files = {u"app.ver"_s},
     .renames = FakeRemote::Renames::NotOverAName,
     .journal = {u"RNFR .app.ver.r7.part RNTO app.ver"_s, u"DELE app.ver"_s, u"RNFR .app.ver.r7.part RNTO app.ver"_s},
     .stored = kRelease,
     .counted = 4},
    {.name = "a server that cannot rename gets the files under their own names, told once",
     .renames = FakeRemote::Renames::Never,
     .journal = {u"STOR .Setup-1.2.exe.r7.part"_s, u"DELE .Setup-1.2.exe.r7.part"_s, u"STOR Setup-1.2.exe"_s,
                 u"STOR Setup-1.2.md5"_s},
     .absent = {u"STOR .Setup-1.2.md5.r7.part"_s},
     .stored = kRelease,
     .counted = 4,
     .shown = {u"status:   The server cannot rename files: they are sent under their own names"_s}},
    {.name = "without temporary names every file goes straight to its name",
     .temporaryNames = false,
     .journal = {u"STOR Setup-1.2.exe"_s, u"STOR app.ver"_s},
     .absent = {u"STOR .Setup-1.2.exe.r7.part"_s},
     .stored = kRelease,
     .counted = 4},
    {.name = "a copy the server's digest finds damaged is sent again",
     .sha256 = true,
     .corrupt = {{kTemp, 1}},
     .journal = {u"STOR .Setup-1.2.exe.r7.part"_s, u"STOR .Setup-1.2.exe.r7.part"_s,
                 u"RNFR .Setup-1.2.exe.r7.part RNTO Setup-1.2.exe"_s},
     .stored = kRelease,
     .counted = 4,
     .shown = {u"status:   Uploads are verified by SHA-256"_s,
               u"status:   ==> .Setup-1.2.exe.r7.part differs from the local file; sending it again"_s}},
    {.name = "a copy that stays damaged fails with a checksum mismatch and announces nothing",
     .files = {u"Setup-1.1.exe"_s},
     .sha256 = true,
     .corrupt = {{kTemp, 9}},
     .journal = {u"STOR .Setup-1.2.exe.r7.part"_s, u"STOR .Setup-1.2.exe.r7.part"_s, u"STOR .Setup-1.2.exe.r7.part"_s,
                 u"DELE .Setup-1.2.exe.r7.part"_s},
     .absent = {u"RNFR .Setup-1.2.exe.r7.part RNTO Setup-1.2.exe"_s, u"STOR .app.ver.r7.part"_s, u"DELE Setup-1.1.exe"_s},
     .stored = {u"Setup-1.1.exe"_s},
     .shown = {u"status:   ==> Checksum mismatch"_s}},
    {.name = "without digests the size is compared",
     .stored = kRelease,
     .counted = 4,
     .shown = {u"status:   Uploads are verified by size"_s}},
};

std::string joined(const QStringList &names)
{
    return names.join(u", "_s).toStdString();
}

// The lines of `wanted` appear in `lines` in that order.
bool inOrder(const QStringList &lines, const QStringList &wanted)
{
    // The search for each line starts behind the one found before. A line that is wanted three
    // times, like the three uploads of a copy that stays damaged, therefore needs three separate
    // matches. An empty list is found in anything.
    qsizetype at = 0;
    for (const QString &line : wanted) {
        at = lines.indexOf(line, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

TEST(RemoteTargetStep, PublishesAccordingToTheServersState)
{
    QTemporaryDir dir;
    const QString rel = dir.path() + u"/rel/"_s;
    ASSERT_TRUE(QDir().mkpath(rel));
    for (const QString &name : kRelease + QStringList{u"app.loc"_s}) {
        QFile f(rel + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8().repeated(50));
    }
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        TRunReporter reporter(host, true);
        CopyTask task;
        task.SetupFile = rel + u"Setup.exe"_s;
        task.Version = u"1.2.0.0"_s;
        task.VersionLevel = 2;
        task.KeepVersion = c.keepVersion;
        task.CreateMd5 = true;
        TReleaseState state;
        state.releaseFile = rel + kSetup;
        state.md5File = rel + u"Setup-1.2.md5"_s;
        state.sha256File = rel + u"Setup-1.2.sha256"_s;
        state.versionInfoAvailable = true;
        state.verFile = rel + u"app.ver"_s;
        state.locFile = rel + u"app.loc"_s;

        FakeRemote target(host);
        target.refuseConnect = c.refuseConnect;
        target.folderExists = c.folderExists;
        for (const QString &name : c.files) {
            target.store[name] = "earlier";
            target.times[name] = QDateTime::currentDateTimeUtc().addSecs(-60);
        }
        for (const QString &name : c.aged) {
            target.store[name] = "earlier";
            target.times[name] = QDateTime::currentDateTimeUtc().addDays(-3);
        }
        target.failUpload = c.failUpload;
        target.cancelDuring = c.cancelDuring;
        target.cancelCut = c.cancelCut;
        target.timesUnsupported = c.timesUnsupported;
        target.renames = c.renames;
        target.sha256 = c.sha256;
        target.corrupt = c.corrupt;

        TRemoteStepInput input;
        input.folder = u"pub/app"_s;
        input.files = ReleaseFilesFor(task, state, true);
        if (!c.withLocation)
            input.files.removeIf([](const TReleaseFile &f) { return f.kind == TReleaseFileKind::Location; });
        input.cleanupPattern = CleanupPattern(task.SetupFile, task.Version, task.KeepVersion);
        input.keepVersion = task.KeepVersion;
        input.temporaryNames = c.temporaryNames;
        input.runToken = u"r7"_s;
        TRemoteTargetStep step(task, c.copyFiles);
        TTargetSink sink(reporter, u"ftp://host/pub/app"_s);
        const TTargetResult result = step.publish(target, input, sink);
        EXPECT_EQ(result.reached, c.reached);
        const quint32 counter = result.filesSent;

        EXPECT_TRUE(inOrder(target.journal, c.journal)) << target.journal.join(u'\n').toStdString();
        for (const QString &command : c.absent)
            EXPECT_FALSE(target.journal.contains(command)) << command.toStdString();
        if (c.reached) {
            QStringList stored = c.stored;
            stored.sort();
            EXPECT_EQ(joined(target.store.keys()), joined(stored));
            for (const QString &name : kRelease) {
                if (target.store.contains(name) && !c.files.contains(name)) {
                    EXPECT_EQ(target.store.value(name), readAll(rel + name)) << name.toStdString();
                }
            }
        }
        EXPECT_EQ(counter, c.counted);
        EXPECT_GE(target.disconnects, 1);
        EXPECT_TRUE(inOrder(host.events, c.shown)) << host.events.join(u'\n').toStdString();
        EXPECT_LE(host.events.filter(u"Terminated by user"_s).size(), 1);
        EXPECT_LE(host.events.filter(u"cannot set file times"_s).size(), 1);
        EXPECT_LE(host.events.filter(u"cannot rename"_s).size(), 1);
        EXPECT_LE(host.events.filter(u"verified by"_s).size(), 1);
    }
}

// Remote names are read at the task's level too: publishing 4.7.12.7 at
// level 4 with retention "if level 3 changes" takes 4.7.1205 (4.7.12.5)
// and its checksum off the server (names compared without case there),
// and keeps 4.7.12050 (4.7.120.50) and 4.7.12123 (4.7.12.123 or 4.7.121.23).
TEST(RemoteTargetStep, CleanUpReadsEarlierNamesAtTheTasksLevel)
{
    QTemporaryDir dir;
    const QString rel = dir.path() + u"/"_s;
    QFile setup(rel + u"Setup-4.7.1207.exe"_s);
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.write("release");
    setup.close();
    RecordingHost host;
    TRunReporter reporter(host, true);
    CopyTask task;
    task.SetupFile = rel + u"Setup.exe"_s;
    task.Version = u"4.7.12.7"_s;
    task.VersionLevel = 4;
    task.KeepVersion = 3;
    TReleaseState state;
    state.releaseFile = setup.fileName();

    FakeRemote target(host);
    for (const QString &name : {u"Setup-4.7.1205.exe"_s, u"SETUP-4.7.1205.MD5"_s, u"Setup-4.7.12050.exe"_s,
                                u"Setup-4.7.12123.exe"_s, u"Setup-4.7.1105.exe"_s})
        target.store[name] = "earlier";
    TRemoteStepInput input;
    input.folder = u"pub/app"_s;
    input.files = ReleaseFilesFor(task, state, false);
    input.cleanupPattern = CleanupPattern(task.SetupFile, task.Version, task.KeepVersion);
    input.keepVersion = task.KeepVersion;
    input.runToken = u"r7"_s;
    TRemoteTargetStep step(task, true);
    TTargetSink sink(reporter, u"ftp://host/pub/app"_s);
    EXPECT_TRUE(step.publish(target, input, sink).reached);
    EXPECT_EQ(joined(target.store.keys()), joined({u"Setup-4.7.1105.exe"_s, u"Setup-4.7.12050.exe"_s,
                                                   u"Setup-4.7.1207.exe"_s, u"Setup-4.7.12123.exe"_s}))
        << target.journal.join(u'\n').toStdString();
}

// The result a target's job returns says why it failed and what kind of
// failure that is, and lists the same failures the run's report lists.
TEST(RemoteTargetStep, TheResultTellsWhyAndWhatKindOfFailure)
{
    using TFailure = TTargetResult::TFailure;
    struct Outcome {
        const char *name;
        QString refusePrepare{};
        QString refuseConnect{};
        QString failUpload{};
        QString cancelCut{};
        int corrupt = 0;
        // what the result should say
        bool reached = true;
        TFailure failure = TFailure::None;
        QStringList errors{};
    };
    const QString setupName = u"Setup-1.2.exe"_s;
    const QString differs = setupName + u" differs from the local file; sending it again"_s;
    const Outcome outcomes[] = {
        {"all arrives"},
        {"no password to be had", u"No password for ann@files.example"_s, {}, {}, {}, 0, false,
         TFailure::NeedsPerson, {u"No password for ann@files.example"_s}},
        {"the server does not answer", {}, u"Connection timed out"_s, {}, {}, 0, false, TFailure::Retryable,
         {u"Connection timed out"_s}},
        {"the server refuses the file", {}, {}, setupName, {}, 0, true, TFailure::Refused,
         {u"the disk is full"_s}},
        {"Cancel ends the upload", {}, {}, {}, setupName, 0, true, TFailure::Cancelled,
         {u"Terminated by user"_s}},
        {"every copy arrives damaged", {}, {}, {}, {}, 3, true, TFailure::Retryable,
         {differs, differs, u"Checksum mismatch"_s}},
    };
    QTemporaryDir dir;
    const QString rel = dir.path() + u"/"_s;
    QFile setup(rel + setupName);
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.write("release");
    setup.close();
    for (const Outcome &o : outcomes) {
        SCOPED_TRACE(o.name);
        RecordingHost host;
        TRunReporter reporter(host, true);
        CopyTask task;
        task.SetupFile = rel + u"Setup.exe"_s;
        task.Version = u"1.2.0.0"_s;
        task.VersionLevel = 2;
        TReleaseState state;
        state.releaseFile = setup.fileName();
        FakeRemote target(host);
        target.refusePrepare = o.refusePrepare;
        target.refuseConnect = o.refuseConnect;
        target.failUpload = o.failUpload;
        target.cancelCut = o.cancelCut;
        target.sha256 = true;
        if (o.corrupt > 0)
            target.corrupt[setupName] = o.corrupt;
        TRemoteStepInput input;
        input.folder = u"pub/app"_s;
        input.files = ReleaseFilesFor(task, state, false);
        input.runToken = u"r7"_s;
        input.temporaryNames = false;
        TRemoteTargetStep step(task, true);
        TTargetSink sink(reporter, u"fake://files.example/pub"_s);

        const TTargetResult result = step.publish(target, input, sink);

        EXPECT_EQ(result.reached, o.reached);
        EXPECT_EQ(result.failure, o.failure);
        EXPECT_EQ(result.outcome, o.errors.isEmpty() ? TTargetResult::TOutcome::Ok : TTargetResult::TOutcome::Failed);
        EXPECT_EQ(result.errors.join(u'\n').toStdString(), o.errors.join(u'\n').toStdString());
        EXPECT_EQ(result.reason, o.errors.isEmpty() ? QString() : o.errors.last());
        EXPECT_EQ(reporter.failures(), result.errors) << "the run's failures and the target's disagree";
        EXPECT_EQ(result.filesSent, o.errors.isEmpty() ? 1u : 0u);
    }
}
