// A task that asks for a signature publishes a signed release or nothing:
// whatever keeps gpg from signing stops the run before the first target,
// with exit code 2, and the version files keep naming the previous release.

#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class RequiredSignature : public ReleaseTree {
protected:
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        signWith(m_gpg);
        if (HasFatalFailure())
            return;
        task.TargetDirs = {{root + u"/out"_s, true}};
    }

    void TearDown() override
    {
        QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, m_emptyHome.path(), u"--kill"_s, u"all"_s});
    }

    QString reportFile() const { return root + u"/run.json"_s; }

    GpgHome m_gpg;
    QTemporaryDir m_emptyHome; // a GNUPGHOME without any key
    QTemporaryDir m_noGpg;     // a PATH without gpg
};

} // namespace

TEST_F(RequiredSignature, ASignatureThatCannotBeMadeStopsTheRunBeforeAnyTarget)
{
    FtpTestServer ftp;
    RELAYON_REQUIRE_FTP_SERVER(ftp);
    publishTo(TaskServerFor(ftp, 0));
    GpgHome protectedKey(u"Key-Password-7"_s);
    ASSERT_TRUE(protectedKey.isValid());
    const QString release = root + u"/build/"_s + releaseName;
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString line;
        bool simulate = false;
    };
    const Case cases[] = {
        {"gpg is not on PATH", [this] { relayon.environment().insert(u"PATH"_s, m_noGpg.path()); },
         u"gpg was not found: the release is not signed"_s},
        {"the key is not in GNUPGHOME", [this] { relayon.environment().insert(u"GNUPGHOME"_s, m_emptyHome.path()); },
         u"Error on creating OpenPGP signature: GnuGPG return value = 2"_s},
        {"the key has a password and there is no terminal to ask on",
         [&] {
             relayon.environment().insert(u"GNUPGHOME"_s, protectedKey.path());
             task.PgpID = protectedKey.keyId();
         },
         u"Error on creating OpenPGP signature: No password was given for the OpenPGP key."_s},
        {"the signature cannot take its name", [&] { QDir().mkpath(release + u".sig"_s); },
         u"Error on creating OpenPGP signature: "_s},
        {"the checksum list's signature cannot take its name",
         [&] {
             task.CreateChecksumList = true;
             QDir().mkpath(root + u"/build/MyAppSetup-4.7.0312.sha256sums.sig"_s);
         },
         u"Error on creating OpenPGP signature: "_s},
        {"a simulation without gpg", [this] { relayon.environment().insert(u"PATH"_s, m_noGpg.path()); },
         u"gpg was not found: the release is not signed"_s, true},
    };
    const QProcessEnvironment environment = relayon.environment();
    const CopyTask signedTask = task;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        relayon.environment() = environment;
        task = signedTask;
        QDir(release + u".sig"_s).removeRecursively();
        QDir(root + u"/build/MyAppSetup-4.7.0312.sha256sums.sig"_s).removeRecursively();
        c.arrange();

        const ProcessResult r =
            run(c.simulate ? QStringList{u"-test"_s, u"--report="_s + reportFile()} : QStringList{u"--report="_s + reportFile()});
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(r.out.contains(u"    "_s + c.line)) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"    "_s + c.line));
        const QString stop = c.simulate ? u"Nothing would be published: the release could not be signed."_s
                                        : u"Nothing was published: the release could not be signed."_s;
        EXPECT_TRUE(r.err.contains(stop)) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"  ==> "_s + stop));

        // No target received anything, not even a folder was made; the
        // version files still name the previous release.
        EXPECT_FALSE(QFileInfo::exists(root + u"/out"_s));
        EXPECT_EQ(FilesBelow(ftp.rootDir()), QStringList());
        EXPECT_EQ(ReadFile(root + u"/web/myapp.ver"_s), QByteArray("0\r\n"));
        EXPECT_EQ(ReadFile(root + u"/web/myapp.loc"_s), QByteArray("https://example.org/\r\n"));
        const QJsonObject report = QJsonDocument::fromJson(ReadFile(reportFile())).object();
        EXPECT_EQ(report[u"exitCode"_s].toInt(), 2);
        const QJsonArray targets = report[u"targets"_s].toArray();
        ASSERT_EQ(targets.size(), 2);
        for (const QJsonValue &target : targets) {
            EXPECT_EQ(target[u"status"_s].toString(), u"skipped"_s);
            EXPECT_EQ(target[u"reason"_s].toString(), u"the release is not signed"_s);
            EXPECT_EQ(target[u"files"_s].toArray(), QJsonArray());
            EXPECT_TRUE(r.out.contains(target[u"target"_s].toString() + u": skipped (the release is not signed)"_s))
                << describe(r, logText());
        }
    }
}
