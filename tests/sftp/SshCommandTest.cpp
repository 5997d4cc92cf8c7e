// What of a task reaches ssh's command line, and what never does.

#include "sftp/SshCommand.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::sftp;

namespace {

TSshEndpoint Endpoint(const QString &host, const QString &user, const QString &keyFile)
{
    TSshEndpoint endpoint;
    endpoint.host = host;
    endpoint.user = user;
    endpoint.keyFile = keyFile;
    endpoint.port = 2222;
    return endpoint;
}

struct HostileField {
    const char *what;
    QString host;
    QString user;
    QString keyFile;
};

class HostileFieldTest : public ::testing::TestWithParam<HostileField> {};

TEST_P(HostileFieldTest, IsRefusedWithAReason)
{
    const HostileField &field = GetParam();
    EXPECT_FALSE(SshEndpointProblem(Endpoint(field.host, field.user, field.keyFile)).isEmpty()) << field.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HostileFieldTest,
    ::testing::Values(HostileField{"host as an option", u"-oProxyCommand=touch /tmp/x"_s, u"u"_s, {}},
                      HostileField{"user as an option", u"example.org"_s, u"-x"_s, {}},
                      HostileField{"key file as an option", u"example.org"_s, u"u"_s, u"-i"_s},
                      HostileField{"newline in the host", u"example.org\nProxyCommand touch /tmp/x"_s, u"u"_s, {}},
                      HostileField{"NUL in the user", u"example.org"_s, u"u\0x"_s, {}},
                      HostileField{"carriage return in the key file", u"example.org"_s, u"u"_s, u"/k\r"_s},
                      HostileField{"no host", QString(), u"u"_s, {}}),
    [](const auto &row) { return std::to_string(row.index); });

TEST(SshArgumentsTest, TaskTextStaysOutOfOptionValuesAndTheDestinationFollowsTheEnd)
{
    const TSshEndpoint endpoint = Endpoint(u"host=ProxyCommand"_s, u"who=LocalCommand"_s, u"/keys/id %d"_s);
    for (const bool probe : {false, true}) {
        const QStringList args = probe ? SshProbeArguments(endpoint, {}, u"/private/kh"_s, {})
                                       : SshSftpArguments(endpoint, {});
        for (const QString &arg : args) {
            if (arg.startsWith(u"-o"_s)) {
                EXPECT_FALSE(arg.contains(u"ProxyCommand"_s) && arg.contains(u"host="_s)) << arg.toStdString();
                EXPECT_FALSE(arg.contains(u"who="_s)) << arg.toStdString();
            }
        }
        const qsizetype end = args.indexOf(u"--"_s);
        ASSERT_GE(end, 0);
        EXPECT_EQ(args.at(end + 1), endpoint.host);
        EXPECT_EQ(args.mid(end + 1).size(), probe ? 1 : 2);
        EXPECT_EQ(args.at(args.indexOf(u"-l"_s) + 1), endpoint.user);
    }
    const QStringList args = SshSftpArguments(endpoint, {});
    EXPECT_EQ(args.last(), u"sftp"_s);
    EXPECT_TRUE(args.contains(u"-s"_s));
    // ssh expands "%" tokens in key file names.
    EXPECT_EQ(args.at(args.indexOf(u"-i"_s) + 1), u"/keys/id %%d"_s);
}

TEST(SshArgumentsTest, OnlyWhatTheTaskSetsReachesSsh)
{
    TFtpParams par;
    par.Protocol = TServerProtocol::Sftp;
    par.Host = u"myalias"_s;
    par.Port = 22;
    par.Username = u"me"_s;
    par.SshAuth = TSshAuth::Agent;
    par.KeyFile = u"/unused/key"_s;
    const QStringList args = SshSftpArguments(SshEndpointOf(par), {});
    EXPECT_FALSE(args.contains(u"-p"_s)) << "the alias's own port stays";
    EXPECT_FALSE(args.contains(u"-i"_s));
    EXPECT_FALSE(args.contains(u"-oIdentitiesOnly=yes"_s));
    EXPECT_FALSE(args.contains(u"-F"_s));
    EXPECT_FALSE(std::any_of(args.begin(), args.end(), [](const QString &a) { return a.contains(u"KnownHosts"_s); }));

    par.Port = 2200;
    par.SshAuth = TSshAuth::KeyFile;
    const QStringList keyed = SshSftpArguments(SshEndpointOf(par), {});
    EXPECT_EQ(keyed.at(keyed.indexOf(u"-p"_s) + 1), u"2200"_s);
    EXPECT_EQ(keyed.at(keyed.indexOf(u"-i"_s) + 1), u"/unused/key"_s);
    EXPECT_TRUE(keyed.contains(u"-oIdentitiesOnly=yes"_s));
}

TEST(SshArgumentsTest, FileOptionValuesAreQuotedOrRefused)
{
    EXPECT_EQ(SshFileOptionValue(u"/run/user/0/relayon-ssh-x/known hosts"_s),
              u"\"/run/user/0/relayon-ssh-x/known hosts\""_s);
    EXPECT_EQ(SshFileOptionValue(u"/a/100%"_s), u"\"/a/100%%\""_s);
    EXPECT_FALSE(SshFileOptionValue(u"/a\"b"_s));
    EXPECT_FALSE(SshFileOptionValue(u"/a\nb"_s));
}

} // namespace
