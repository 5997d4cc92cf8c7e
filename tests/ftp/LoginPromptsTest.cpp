// A password or proxy password the login lacks is asked for only once the
// server or the proxy asks for it (331 to USER, 332 for an account), for
// every way of logging in through a proxy; a refused or declined secret is
// named, so the caller can offer to type it again.

#include "ftp/ExtFtp.h"
#include "testsupport/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;
using ftp::TLoginSecret;

namespace {

// A proxy (or a server) that asks for a password after every USER, for an
// account after PASS when `askAccount`, and refuses the first PASS when
// `refuseFirstPass`; it keeps every command it received.
class AskingProxy {
public:
    AskingProxy(bool askAccount, bool refuseFirstPass)
        : m_server([this, askAccount, refuseFirstPass](ScriptedFtpSession &s) {
              s.reply("220 Proxy ready.");
              bool refused = false;
              for (QByteArray line = s.command(); !line.isNull(); line = s.command()) {
                  {
                      const std::lock_guard lock(m_mutex);
                      m_commands << line;
                  }
                  const QByteArray word = line.split(' ').value(0).toUpper();
                  if (word == "PASS" && refuseFirstPass && !refused) {
                      refused = true;
                      s.reply("530 Login incorrect.");
                  } else if (word == "USER")
                      s.reply("331 Password required.");
                  else if (word == "PASS" && askAccount)
                      s.reply("332 Account required.");
                  else if (word == "PASS" || word == "ACCT")
                      s.reply("230 Logged in.");
                  else if (word == "FEAT")
                      s.reply("211 No features.");
                  else if (word == "QUIT") {
                      s.reply("221 Bye.");
                      return;
                  } else
                      s.reply("200 OK.");
              }
          })
    {
    }

    quint16 port() const { return m_server.port(); }
    QList<QByteArray> commands() const
    {
        const std::lock_guard lock(m_mutex);
        return m_commands;
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_commands;
    ScriptedFtpServer m_server; // last: its script uses the members above
};

struct Asked {
    TLoginSecret secret;
    QByteArray lastCommand; // what the proxy had received when the prompt came

    friend bool operator==(const Asked &, const Asked &) = default;
};

void PrintTo(const Asked &asked, std::ostream *os)
{
    *os << (asked.secret == TLoginSecret::Password ? "password" : "proxy password") << " after \""
        << asked.lastCommand.toStdString() << '"';
}

// The login of user "ann" on ftp.example.org through the proxy (none: the
// proxy stands in as the server), without stored secrets.
struct LoginRun {
    std::vector<Asked> asked;
    QList<QByteArray> commands;
    TFtpStatus status;
    ftp::TLoginRefusal refusal;
};

LoginRun logIn(TIdFtpProxyType mode, AskingProxy &proxy, std::optional<QByteArray> password = "server-pw")
{
    LoginRun run;
    TExtFtp client;
    const bool viaProxy = mode != TIdFtpProxyType::fpcmNone;
    TFtpParams par;
    par.Host = viaProxy ? u"ftp.example.org"_s : u"127.0.0.1"_s;
    par.Port = viaProxy ? 21 : proxy.port();
    par.Username = u"ann"_s;
    client.ApplyServerSettings(par);
    if (viaProxy)
        client.setProxy({u"127.0.0.1"_s, u"gate"_s, {}, proxy.port(), mode});
    client.setSecretPrompt([&](TLoginSecret secret) -> std::optional<QByteArray> {
        const QList<QByteArray> received = proxy.commands();
        run.asked.push_back({secret, received.isEmpty() ? QByteArray() : received.last()});
        return secret == TLoginSecret::Password ? password : std::optional<QByteArray>("proxy-pw");
    });
    run.status = client.Connect();
    run.refusal = client.LoginRefusal();
    client.Disconnect();
    run.commands = proxy.commands();
    return run;
}

} // namespace

TEST(LoginPrompts, EachSecretIsAskedForWhenTheServerOrTheProxyAsksForIt)
{
    using T = TIdFtpProxyType;
    const auto password = TLoginSecret::Password;
    const auto proxyPassword = TLoginSecret::ProxyPassword;
    const struct {
        T mode;
        std::vector<Asked> asked;
        QList<QByteArray> secretsSent; // the PASS and ACCT commands, in order
    } rows[] = {
        {T::fpcmNone, {{password, "USER ann"}}, {"PASS server-pw"}},
        {T::fpcmUserSite, {{password, "USER ann@ftp.example.org"}}, {"PASS server-pw"}},
        {T::fpcmSite, {{proxyPassword, "USER gate"}, {password, "USER ann"}}, {"PASS proxy-pw", "PASS server-pw"}},
        {T::fpcmOpen, {{proxyPassword, "USER gate"}, {password, "USER ann"}}, {"PASS proxy-pw", "PASS server-pw"}},
        {T::fpcmUserPass,
         {{password, "USER ann@gate@ftp.example.org"}, {proxyPassword, "USER ann@gate@ftp.example.org"}},
         {"PASS server-pw@proxy-pw"}},
        {T::fpcmTransparent,
         {{proxyPassword, "USER gate"}, {password, "USER ann"}},
         {"PASS proxy-pw", "PASS server-pw"}},
        {T::fpcmUserHostFireWallID,
         {{password, "USER ann@ftp.example.org gate"}, {proxyPassword, "PASS server-pw"}},
         {"PASS server-pw", "ACCT proxy-pw"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.mode));
        AskingProxy proxy(row.mode == T::fpcmUserHostFireWallID, false);
        ASSERT_NE(proxy.port(), 0);
        const LoginRun run = logIn(row.mode, proxy);
        EXPECT_TRUE(run.status.ok()) << run.status.message.toStdString();
        EXPECT_EQ(run.asked, row.asked);
        QList<QByteArray> sent;
        for (const QByteArray &command : run.commands)
            if (command.startsWith("PASS") || command.startsWith("ACCT"))
                sent << command;
        EXPECT_EQ(sent, row.secretsSent);
        EXPECT_FALSE(run.refusal.refused || run.refusal.declined);
    }
}

// The proxy refuses its password: the login ends there, naming the proxy
// password, and the server's password is never asked for. A declined
// prompt sends nothing and is named too.
TEST(LoginPrompts, ARefusedOrDeclinedSecretIsNamed)
{
    {
        AskingProxy proxy(false, true);
        ASSERT_NE(proxy.port(), 0);
        const LoginRun run = logIn(TIdFtpProxyType::fpcmSite, proxy);
        EXPECT_EQ(run.status.kind, TFtpErrorKind::Reply);
        EXPECT_TRUE(run.status.message.contains(u"530 Login incorrect."_s)) << run.status.message.toStdString();
        EXPECT_EQ(run.refusal.refused, TLoginSecret::ProxyPassword);
        EXPECT_EQ(run.asked, (std::vector<Asked>{{TLoginSecret::ProxyPassword, "USER gate"}}));
    }
    AskingProxy server(false, false);
    ASSERT_NE(server.port(), 0);
    const LoginRun run = logIn(TIdFtpProxyType::fpcmNone, server, std::nullopt);
    EXPECT_FALSE(run.status.ok());
    EXPECT_EQ(run.refusal.declined, TLoginSecret::Password);
    EXPECT_FALSE(run.refusal.refused);
    for (const QByteArray &command : run.commands)
        EXPECT_FALSE(command.startsWith("PASS")) << command.toStdString();
}
