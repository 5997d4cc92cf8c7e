// The program started as ssh's askpass: it answers only the one who holds
// the token, and a declined prompt makes it fail, as ssh expects.

#include "sftp/PrivateFolder.h"
#include "sftp/SshAskPass.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <poll.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon::sftp;

namespace {

struct AskPassCase {
    const char *what;
    bool rightToken;
    std::optional<QByteArray> answer;
    int exitCode;
    QByteArray output;
    int handlerCalls;
};

class SshAskPassTest : public ::testing::TestWithParam<AskPassCase> {};

TEST_P(SshAskPassTest, AnswersThePromptOverThePrivateSocket)
{
    const AskPassCase &c = GetParam();
    TPrivateFolder folder;
    ASSERT_TRUE(folder.isValid()) << folder.errorString().toStdString();
    EXPECT_EQ(QFileInfo(folder.path()).permissions() & 0x0077, 0) << "only the owner may enter";
    TAskPassServer server(folder.filePath(u"s"_s));
    ASSERT_TRUE(server.isValid()) << server.errorString().toStdString();

    QProcess askPass;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kAskPassSocketVariable), server.socketPath());
    env.insert(QString::fromLatin1(kAskPassTokenVariable),
               c.rightToken ? QString::fromLatin1(server.token()) : u"0123456789abcdef"_s);
    askPass.setProcessEnvironment(env);
    askPass.start(QStringLiteral(RELAYON_BINARY), {u"u@h's password: "_s});
    ASSERT_TRUE(askPass.waitForStarted());

    QStringList prompts;
    const auto handler = [&](TAskPassKind kind, const QString &prompt) {
        EXPECT_EQ(kind, TAskPassKind::Secret);
        prompts << prompt;
        return c.answer;
    };
    QDeadlineTimer deadline(20000);
    while (askPass.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        pollfd p{server.listenFd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            server.serveOne(handler);
        askPass.waitForFinished(10);
    }
    ASSERT_EQ(askPass.state(), QProcess::NotRunning);
    EXPECT_EQ(askPass.exitCode(), c.exitCode) << c.what;
    EXPECT_EQ(askPass.readAllStandardOutput(), c.output) << c.what;
    EXPECT_EQ(prompts.size(), c.handlerCalls) << c.what;
    if (c.handlerCalls > 0) {
        EXPECT_EQ(prompts.value(0), u"u@h's password:"_s);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SshAskPassTest,
                         ::testing::Values(AskPassCase{"answered", true, QByteArray("s3cret"), 0, "s3cret\n", 1},
                                           AskPassCase{"declined", true, std::nullopt, 1, {}, 1},
                                           AskPassCase{"wrong token", false, QByteArray("s3cret"), 1, {}, 0}),
                         [](const auto &row) { return std::string(row.param.what) == "wrong token"
                                                          ? std::string("wrong_token")
                                                          : std::string(row.param.what); });

} // namespace
