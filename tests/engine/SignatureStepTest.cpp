/*
 * Runs CreateSignature with a gpg found through the environment and checks how it ends: with a
 * signature, with a missing or wrong password, or by Cancel. The fixture supplies a release file
 * and a recording host; the host's password and stop fields steer the step, while its events and
 * passwordPrompts show what the step did. These fields and the environment variables have to be
 * set before CreateSignature is called.
 */
#include "engine/SignatureStep.h"

#include "testsupport/RecordingHost.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/ScopedEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

class SignatureStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        state.releaseFile = dir.filePath(u"MyAppSetup-4.7.0312.exe"_s);
        // The file closes when SetUp returns, so its content is on disk before gpg reads it.
        QFile f(state.releaseFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the release");
    }

    QString statusText() const { return host.events.join(u'\n'); }
    // Asks for both the flag and the .sig file beside the release, so neither a flag without a
    // file nor a stray file counts as success.
    bool signatureMade() const { return state.signatureAvailable && QFile::exists(state.releaseFile + u".sig"_s); }

    QTemporaryDir dir;
    TReleaseState state;
    test::RecordingHost host;
    // Built from host, so host has to stay declared above it.
    TRunReporter reporter{host, false};
};

} // namespace

// A protected key is unlocked with the password the front end asked for;
// gpg's own prompt never comes up, so nothing waits on a display.
TEST_F(SignatureStep, ProtectedKeyIsUnlockedThroughTheFrontEnd)
{
    // The space and the quotes show that the password reaches gpg unchanged.
    const QString passphrase = u"key pass \"word\""_s;
    test::GpgHome gpg(passphrase);
    ASSERT_TRUE(gpg.isValid());
    // gpg looks for its keys in this folder, so the test key stays apart from the keys of whoever
    // runs the tests.
    test::EnvironmentVariable home("GNUPGHOME", QFile::encodeName(gpg.path()));
    test::EnvironmentVariable display("DISPLAY", ":77");
    host.password = passphrase.toUtf8();

    CreateSignature(reporter, gpg.keyId(), state);
    ASSERT_TRUE(signatureMade()) << statusText().toStdString();
    EXPECT_EQ(gpg.verify(state.signatureFile, state.releaseFile), 0);
    ASSERT_EQ(host.passwordPrompts.size(), 1);
    EXPECT_TRUE(host.passwordPrompts[0].contains(gpg.keyId()));
    EXPECT_FALSE(statusText().contains(passphrase));
    EXPECT_FALSE(reporter.errorReported());
}

TEST_F(SignatureStep, MissingOrWrongPasswordFailsClearly)
{
    test::GpgHome gpg(u"right"_s);
    ASSERT_TRUE(gpg.isValid());
    test::EnvironmentVariable home("GNUPGHOME", QFile::encodeName(gpg.path()));

    // Nobody to ask (an unattended run without a terminal) or Cancel.
    host.password.reset();
    CreateSignature(reporter, gpg.keyId(), state);
    EXPECT_FALSE(signatureMade());
    // A prompt that brings no password is not repeated.
    EXPECT_EQ(host.passwordPrompts.size(), 1);
    EXPECT_TRUE(statusText().contains(u"Error on creating OpenPGP signature: No password was given for the OpenPGP key."_s))
        << statusText().toStdString();
    EXPECT_TRUE(reporter.errorReported());

    // A wrong password is asked again a bounded number of times, then gpg's
    // own words are shown without its machine-readable status lines.
    host.events.clear();
    // Both halves share one host: without clearing, the count below would be 4 instead of 3, and
    // the status checks could match text from the first half.
    host.passwordPrompts.clear();
    host.password = QByteArray("wrong");
    CreateSignature(reporter, gpg.keyId(), state);
    EXPECT_FALSE(signatureMade());
    // The first prompt is the plain one; the repeats say that the password was wrong.
    ASSERT_EQ(host.passwordPrompts.size(), 3);
    EXPECT_FALSE(host.passwordPrompts[0].startsWith(u"Wrong password"_s));
    EXPECT_TRUE(host.passwordPrompts[1].startsWith(u"Wrong password"_s));
    EXPECT_TRUE(statusText().contains(u"GnuGPG return value = 2"_s)) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(u"Bad passphrase"_s)) << statusText().toStdString();
    EXPECT_FALSE(statusText().contains(u"[GNUPG:]"_s)) << statusText().toStdString();
}

// A gpg that hangs (a stuck agent or card reader) ends with Cancel.
TEST_F(SignatureStep, CancelEndsAHangingGpg)
{
    const QString bin = dir.filePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + u"/gpg"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // exec turns the shell into sleep, so ending the started process ends the sleep too and leaves
    // no child behind.
    script.write("#!/bin/sh\nexec sleep 60\n");
    // Writes out the buffered script and gives up the write handle; Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    // The script's folder comes first, so the name gpg finds it; the old PATH stays behind it
    // because the script needs sleep.
    test::EnvironmentVariable path("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    // Cancel is already pending when the step starts.
    host.stop = true;

    QElapsedTimer clock;
    clock.start();
    CreateSignature(reporter, u"ABCDEF"_s, state);
    // The script sleeps for 60 seconds, so a time below 30 shows that it was ended early, with
    // room for a slow machine.
    EXPECT_LT(clock.elapsed(), 30000) << "the run does not wait for gpg to end by itself";
    EXPECT_FALSE(signatureMade());
    EXPECT_TRUE(statusText().contains(u"Error on creating OpenPGP signature: Terminated by user"_s))
        << statusText().toStdString();
}
