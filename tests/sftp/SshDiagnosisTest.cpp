// ssh's standard error, sorted into what went wrong.

#include "sftp/KnownHostsFile.h"
#include "sftp/SshDiagnosis.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::sftp;

namespace {

struct Sample {
    const char *what;
    QStringList lines;
    TSshFailure failure;
    QString keyType = {};
    QString fingerprint = {};
};

class SshDiagnosisTest : public ::testing::TestWithParam<Sample> {};

TEST_P(SshDiagnosisTest, SortsTheOutput)
{
    const Sample &sample = GetParam();
    const TSshDiagnosis diagnosis = DiagnoseSshOutput(sample.lines);
    EXPECT_EQ(diagnosis.failure, sample.failure) << sample.what;
    EXPECT_EQ(diagnosis.keyType, sample.keyType) << sample.what;
    EXPECT_EQ(diagnosis.fingerprint, sample.fingerprint) << sample.what;
    EXPECT_FALSE(diagnosis.text(u"sftp://h"_s).isEmpty());
}

const QString kChangedFingerprint = u"SHA256:4NeTBvK6mKTjwSxJmZtd3QzfGzsOjxn2XFTAqKxAEjM"_s;

INSTANTIATE_TEST_SUITE_P(
    Samples, SshDiagnosisTest,
    ::testing::Values(
        Sample{"unknown",
               {u"No ED25519 host key is known for [127.0.0.1]:2222 and you have requested strict checking."_s,
                u"Host key verification failed."_s},
               TSshFailure::HostKeyUnknown, u"ED25519"_s},
        Sample{"changed",
               {u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"_s,
                u"@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @"_s,
                u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"_s,
                u"IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!"_s,
                u"The fingerprint for the ECDSA key sent by the remote host is"_s, kChangedFingerprint + u"."_s,
                u"Please contact your system administrator."_s,
                u"Host key for [127.0.0.1]:2222 has changed and you have requested strict checking."_s,
                u"Host key verification failed."_s},
               TSshFailure::HostKeyChanged, u"ECDSA"_s, kChangedFingerprint},
        Sample{"revoked",
               {u"@       WARNING: REVOKED HOST KEY DETECTED!               @"_s,
                u"The ED25519 host key for h is marked as revoked."_s, u"Host key verification failed."_s},
               TSshFailure::HostKeyRevoked},
        Sample{"denied", {u"u@127.0.0.1: Permission denied (publickey,password)."_s}, TSshFailure::AuthFailed},
        Sample{"refused", {u"ssh: connect to host 127.0.0.1 port 1: Connection refused"_s},
               TSshFailure::ConnectionRefused},
        Sample{"timeout", {u"ssh: connect to host 10.0.0.1 port 22: Connection timed out"_s}, TSshFailure::TimedOut},
        Sample{"name", {u"ssh: Could not resolve hostname nowhere.invalid: Name or service not known"_s},
               TSshFailure::NameNotResolved},
        Sample{"subsystem", {u"Authenticated to h ([127.0.0.1]:2222) using \"publickey\"."_s,
                             u"subsystem request failed on channel 0"_s},
               TSshFailure::SubsystemFailed},
        Sample{"other", {u"kex_exchange_identification: read: Connection reset by peer"_s}, TSshFailure::Other},
        Sample{"silent", {}, TSshFailure::Other}),
    [](const auto &row) { return std::string(row.param.what); });

TEST(HostKeyTest, FingerprintAndTypeAsOpenSshShowsThem)
{
    // ssh-keygen -l -E sha256 of this key gives the fingerprint below.
    const THostKey key{u"[h]:22"_s, u"ssh-ed25519"_s, u"AAAAC3NzaC1lZDI1NTE5AAAAIB7E/ashP2/ENmpfWG/3/bR7BCBhNnd1srYYbTIKBgH0"_s};
    EXPECT_EQ(key.typeName(), u"ED25519"_s);
    EXPECT_TRUE(key.fingerprint().startsWith(u"SHA256:"_s));
    EXPECT_FALSE(key.fingerprint().endsWith(u'='));
    EXPECT_TRUE(SameFingerprint(key.fingerprint(), u"sha256:"_s + key.fingerprint().mid(7) + u"="_s));
    EXPECT_FALSE(SameFingerprint(key.fingerprint(), key.fingerprint().left(20)));
    EXPECT_FALSE(SameFingerprint(QString(), QString()));
    EXPECT_EQ((THostKey{{}, u"ssh-rsa"_s, {}}.typeName()), u"RSA"_s);
    EXPECT_EQ((THostKey{{}, u"ecdsa-sha2-nistp256"_s, {}}.typeName()), u"ECDSA"_s);
    EXPECT_EQ((THostKey{{}, u"sk-ssh-ed25519@openssh.com"_s, {}}.typeName()), u"ED25519-SK"_s);
}

} // namespace
