// Secrets a CI job gives an unattended run in its environment: the OpenPGP
// key's passphrase, and a server password meant for one login of a host.

#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class EnvironmentSecrets : public ReleaseTree {};

const QString kGpgVariable = u"RELAYON_GPG_PASSPHRASE"_s;

} // namespace

// Nobody can be asked (no terminal): the passphrase comes from the
// variable, for the release's signature and the checksum list's alike. The
// log names the variable, never the value; a wrong one leaves the release
// unsigned and unpublished, and the log says that the variable's value is
// not the key's.
TEST_F(EnvironmentSecrets, TheGpgPassphraseComesFromTheEnvironment)
{
    const QString passphrase = u"Key-Password-7"_s;
    GpgHome gpg(passphrase);
    signWith(gpg);
    task.CreateChecksumList = true;
    const QString site = root + u"/site"_s;
    task.TargetDirs = {{site, true}};
    const QString signature = site + u'/' + releaseName + u".sig"_s;
    const QString listSignature = site + u"/MyAppSetup-4.7.0312.sha256sums.sig"_s;

    relayon.environment().insert(kGpgVariable, u"not-the-passphrase"_s);
    const ProcessResult wrong = run();
    EXPECT_EQ(wrong.exitCode, 2) << describe(wrong, logText());
    EXPECT_TRUE(logText().contains(u"The passphrase in the environment variable RELAYON_GPG_PASSPHRASE is not the one "
                                   "of the OpenPGP key \""_s + gpg.keyId() + u'"'))
        << logText().toStdString();
    EXPECT_TRUE(wrong.err.contains(u"Nothing was published: the release could not be signed."_s)) << wrong.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(site));

    relayon.environment().insert(kGpgVariable, passphrase);
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(site, true);
    EXPECT_EQ(gpg.verify(signature, site + u'/' + releaseName), 0);
    EXPECT_EQ(gpg.verify(listSignature, site + u"/MyAppSetup-4.7.0312.sha256sums"_s), 0);
    EXPECT_EQ(logText().count(u"Passphrase of the OpenPGP key \""_s + gpg.keyId()
                              + u"\" taken from the environment variable RELAYON_GPG_PASSPHRASE"_s),
              2)
        << logText().toStdString();
    for (const QString &text : {logText(), r.out, r.err, QString::fromLatin1(ReadFile(taskFile()))})
        EXPECT_FALSE(text.contains(passphrase)) << text.toStdString();
}

// Two logins on one host can have passwords of their own: the login's
// variable (user and host) is read before the host's, and another login's
// variable is not this one's.
TEST_F(EnvironmentSecrets, ALoginsOwnPasswordVariableComesBeforeTheHosts)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    TFtpSettings withoutPassword = TaskServerFor(server, 0);
    withoutPassword.FtpPar.Password.clear();
    ASSERT_EQ(withoutPassword.FtpPar.Username, u"relayon"_s);
    ASSERT_EQ(server.host(), u"127.0.0.1"_s);
    publishTo(withoutPassword);
    const QString login = u"RELAYON_PASSWORD_RELAYON__40_127_0_0_1"_s;
    const QString otherLogin = u"RELAYON_PASSWORD_DEPLOY__40_127_0_0_1"_s;
    const QString host = u"RELAYON_PASSWORD_127_0_0_1"_s;
    const struct {
        QHash<QString, QString> variables;
        QString used; // empty: the login fails
    } rows[] = {
        {{{login, server.password()}, {host, u"wrong"_s}}, login},
        {{{host, server.password()}}, host},
        {{{otherLogin, server.password()}, {host, u"wrong"_s}}, {}},
    };
    const QProcessEnvironment environment = relayon.environment();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.variables.keys().join(u' ').toStdString());
        relayon.environment() = environment;
        for (auto it = row.variables.cbegin(); it != row.variables.cend(); ++it)
            relayon.environment().insert(it.key(), it.value());
        const ProcessResult r = run();
        if (row.used.isEmpty()) {
            EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
            EXPECT_TRUE(logText().contains(u"taken from the environment variable "_s + host)) << logText().toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
        expectReleaseComplete(server.rootDir(), true);
        EXPECT_TRUE(logText().contains(u"Password of server \"127.0.0.1\" taken from the environment variable "_s + row.used))
            << logText().toStdString();
    }
}
