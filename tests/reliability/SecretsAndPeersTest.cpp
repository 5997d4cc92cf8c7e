// What the relayon executable keeps to itself and whom it trusts: no
// password in any file or output, no login before TLS when TLS is required,
// no server whose certificate fails, no data connection to another host
// than the server's, and no program but gpg, started without a shell.

#include "ftp/ExtFtp.h"
#include "reliability/ReleaseTree.h"
#include "testsupport/FaultProxy.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

class SecretsAndPeers : public ReleaseTree {
protected:
    // Every place a password could leak to, as text.
    QStringList everyOutput(const ProcessResult &r) const
    {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        const QString taskText = utf16.decode(ReadFile(taskFile()));
        return {r.out, r.err, logText(), taskText, QString::fromLatin1(ReadFile(taskFile()))};
    }

    void expectNowhere(const ProcessResult &r, const QByteArray &secret) const
    {
        ASSERT_FALSE(secret.isEmpty());
        for (const QString &text : everyOutput(r))
            EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << "leaked: " << secret.toStdString();
    }
};

} // namespace

// A server with a client certificate whose key has a password, a server
// reached through a proxy that wants its own password, and a server that
// refuses the login: the passwords appear in no log, no output and not in
// the task file.
TEST_F(SecretsAndPeers, PasswordsNeverReachLogsOutputOrTheTaskFile)
{
    FtpTestServer tls({.tls = FtpServerTls::Explicit, .requireClientCert = true});
    RELAYON_REQUIRE_FTP_SERVER(tls);
    FtpTestServer proxied;
    RELAYON_REQUIRE_FTP_SERVER(proxied);
    FtpServerOptions refusing;
    refusing.faults.refuseLogin = true;
    FtpTestServer closed(refusing);
    RELAYON_REQUIRE_FTP_SERVER(closed);
    const TestPki &pki = tls.pki();
    WriteFileOrFail(relayon.home() + u"/.config/relayon/certfiles.cfg"_s,
                    "[certificate]\nRootCertFile=" + pki.caCert().toUtf8() + "\nCertFile=" + pki.client().cert.toUtf8()
                 + "\nKeyFile=" + pki.clientKeyEncrypted().toUtf8() + "\nSSLPassword=" + pki.keyPassword() + "\n");

    const QByteArray proxyPassword = "Pr0xy-w0rd-77";
    TFtpSettings viaProxy = TaskServerFor(proxied, 1);
    viaProxy.FtpPar.Password = "0ther-Secret-42";
    viaProxy.FtpPar.Proxy = {proxied.host(), u"gate"_s, proxyPassword, proxied.port(), TIdFtpProxyType::fpcmUserPass};
    TFtpSettings refused = TaskServerFor(closed, 2);
    refused.FtpPar.Password = "Refused-Secret-9";
    task.FtpServers = {TaskServerFor(tls, 0), viaProxy, refused};
    task.FtpTargets = {{{0, QString()}, false}, {{1, QString()}, false}, {{2, QString()}, false}};

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_TRUE(QFileInfo::exists(tls.rootDir() + u'/' + releaseName)) << "the TLS server was served";
    for (const QByteArray &secret : {tls.password().toUtf8(), pki.keyPassword(), proxyPassword,
                                     viaProxy.FtpPar.Password, refused.FtpPar.Password})
        expectNowhere(r, secret);
}

// The task file keeps no switch for the communication log (only the window
// turns it on), so it is checked on the client itself: every login method,
// through a pyftpdlib server standing in for the proxy and the server.
TEST_F(SecretsAndPeers, CommunicationLogMasksThePasswordsOfEveryLoginMethod)
{
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    const QString logName = root + u"/FtpLog.txt"_s;
    const QByteArray proxySecret = "Proxy-Secret-2";
    const QByteArray wrongSecret = "Login-Secret-1";
    for (TIdFtpProxyType mode : {TIdFtpProxyType::fpcmNone, TIdFtpProxyType::fpcmUserSite, TIdFtpProxyType::fpcmSite,
                                 TIdFtpProxyType::fpcmOpen, TIdFtpProxyType::fpcmUserPass,
                                 TIdFtpProxyType::fpcmTransparent, TIdFtpProxyType::fpcmUserHostFireWallID}) {
        TExtFtp ftp;
        const TFtpParams par = ClientParamsFor(server);
        ftp.ApplyServerSettings(par);
        const bool direct = mode == TIdFtpProxyType::fpcmNone;
        ftp.setPassword(direct ? server.password().toUtf8() : wrongSecret);
        ftp.setProxy({direct ? QString() : server.host(), u"gate"_s, proxySecret, server.port(), mode});
        ASSERT_TRUE(ftp.setLogname(logName));
        ftp.setWriteLogFile(true);
        EXPECT_EQ(ftp.DoConnect(1, false).ok(), direct) << int(mode);
        ftp.Disconnect();
    }
    const QString log = QString::fromLatin1(ReadFile(logName));
    EXPECT_GE(log.count(u"PASS xxxxxx"_s), 7) << log.toStdString();
    for (const QByteArray &secret : {server.password().toUtf8(), proxySecret, wrongSecret})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << "leaked: " << secret.toStdString() << "\n"
                                                                  << log.toStdString();
}

// "Require" (2) and "Always" (3) against a server without TLS: nothing of
// the login leaves the machine, and the run fails.
TEST_F(SecretsAndPeers, RequireAndAlwaysSendNoLoginWithoutTls)
{
    FtpTestServer plain;
    RELAYON_REQUIRE_FTP_SERVER(plain);
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        TFtpSettings server = TaskServerFor(plain, 0);
        server.FtpPar.SecureMode = mode;
        publishTo(server);
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
        EXPECT_TRUE(logText().contains(u"  Connection to FTP server failed"_s)) << logText().toStdString();
    }
    EXPECT_FALSE(plain.log().contains(u"USER"_s)) << plain.log().toStdString();
    EXPECT_FALSE(plain.log().contains(u"PASS"_s));
    EXPECT_TRUE(QDir(plain.rootDir()).isEmpty());
}

// A server whose certificate does not verify (an unknown authority, another
// name) gets no login and no file.
TEST_F(SecretsAndPeers, CertificateThatFailsVerificationEndsTheConnection)
{
    FtpTestServer stranger({.kind = FtpServerKind::Vsftpd, .tls = FtpServerTls::Explicit,
                            .certificate = FtpServerCertificate::Untrusted});
    RELAYON_REQUIRE_FTP_SERVER(stranger);
    FtpTestServer impostor({.tls = FtpServerTls::Implicit, .certificate = FtpServerCertificate::WrongName});
    RELAYON_REQUIRE_FTP_SERVER(impostor);
    TFtpSettings implicit = TaskServerFor(impostor, 1);
    implicit.FtpPar.SecureMode = 3;
    task.FtpServers = {TaskServerFor(stranger, 0), implicit};
    task.FtpTargets = {{{0, QString()}, false}, {{1, QString()}, false}};

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 2) << describe(r, logText());
    EXPECT_EQ(logText().count(u"  Connection to FTP server failed"_s), 2) << logText().toStdString();
    EXPECT_EQ(logText().count(u"==> Reported error: Certificate of 127.0.0.1 not accepted: "_s), 2)
        << logText().toStdString();
    EXPECT_FALSE(stranger.log().contains(u"\"USER"_s)) << stranger.log().toStdString();
    EXPECT_FALSE(impostor.log().contains(u"USER"_s)) << impostor.log().toStdString();
    EXPECT_TRUE(QDir(stranger.rootDir()).isEmpty());
    EXPECT_TRUE(QDir(impostor.rootDir()).isEmpty());
}

// The proxy names 127.0.0.2 in every PASV reply and sets a trap there; the
// data must still go to the server the control connection talks to.
TEST_F(SecretsAndPeers, PasvReplyNamingAnotherHostDoesNotRedirectTheData)
{
    FtpTestServer server({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(server);
    FaultProxy proxy({.targetPort = server.port(), .pasvHost = u"127.0.0.2"_s});
    RELAYON_REQUIRE_PROXY(proxy);
    publishTo(TaskServerFor(server, 0, proxy.host(), proxy.port()));

    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    EXPECT_TRUE(proxy.log().contains(u"shown as 127.0.0.2"_s)) << proxy.log().toStdString();
    EXPECT_FALSE(proxy.log().contains(u"TRAP"_s)) << proxy.log().toStdString();
    expectReleaseComplete(server.rootDir(), true);
}

// Shell syntax in every text of the task that could reach a command line.
// A gpg of the test, first on PATH, records its arguments and makes the
// signature; strace (when installed) records every program started.
TEST_F(SecretsAndPeers, OnlyGpgIsStartedWithItsArgumentsAsAList)
{
    const QString bin = root + u"/bin"_s;
    const QString record = root + u"/gpg-args"_s;
    // Only shell built-ins: the script itself starts nothing.
    WriteFileOrFail(bin + u"/gpg"_s, "#!/bin/sh\n"
                              "printf '%s\\0' \"$@\" > \"$RELAYON_TEST_GPG_RECORD\"\n"
                              "printf 'signature'\n"); // on standard output, as the run asks
    ASSERT_TRUE(QFile::setPermissions(bin + u"/gpg"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    relayon.environment().insert(u"PATH"_s, bin + u':' + relayon.environment().value(u"PATH"_s));
    relayon.environment().insert(u"RELAYON_TEST_GPG_RECORD"_s, record);

    // Relative, so that it is a plain file name wherever it ends up.
    const QString hostile = u"$(touch PWNED) `touch PWNED`; touch PWNED | touch PWNED && touch PWNED > PWNED \"'"_s;
    task.CreatePgp = true;
    task.PgpID = hostile;
    task.Prefix = u"a;touch PWNED;b"_s;
    const QString oddName = root + u"/docs/$(touch PWNED);x.txt"_s;
    WriteFileOrFail(oddName, "odd");
    task.AdditionalFiles.push_back({oddName, false});
    task.TargetDirs = {{root + u"/out/$(touch PWNED)"_s, true}};

    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    const QString trace = root + u"/exec-trace"_s;
    ProcessResult r;
    if (strace.isEmpty()) {
        r = run();
    } else {
        saveTask();
        QProcess p;
        QProcessEnvironment env = relayon.environment();
        // A sanitizer build's leak check cannot work under a tracer.
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(strace, {u"-f"_s, u"-qq"_s, u"-e"_s, u"trace=execve,execveat"_s, u"-o"_s, trace,
                         QStringLiteral(RELAYON_BINARY), u"-force"_s, u"-continue"_s, taskFile()});
        ASSERT_TRUE(p.waitForFinished(120000));
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
    }
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    QDirIterator pwned(root, {u"PWNED"_s}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(pwned.hasNext()) << "a shell ran a command of the task file";

    const QList<QByteArray> args = ReadFile(record).split('\0');
    const QString release = root + u"/build/"_s + releaseName;
    const QStringList expected{u"--batch"_s, u"--pinentry-mode"_s, u"loopback"_s, u"--passphrase-fd"_s,
                               u"0"_s,        u"--status-fd"_s,     u"2"_s,        u"-sb"_s,
                               u"-u"_s,       task.PgpID,           u"--output"_s, u"-"_s,
                               u"--"_s,       release};
    QStringList got;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        got << QString::fromUtf8(args[i]);
    EXPECT_EQ(got, expected) << "gpg gets the key ID as one argument, as it is";
    EXPECT_EQ(ReadFile(release + u".sig"_s), QByteArray("signature"));

    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed: the programs started were not traced";
    // "PID execve("/path", [...], ...) = 0": every program that started.
    static const QRegularExpression exec(u"^\\d+\\s+execve(?:at)?\\(\"([^\"]+)\".* = 0$"_s,
                                         QRegularExpression::MultilineOption);
    QStringList started;
    for (auto it = exec.globalMatch(QString::fromUtf8(ReadFile(trace))); it.hasNext();)
        started << QFileInfo(it.next().captured(1)).fileName();
    EXPECT_EQ(started, (QStringList{u"relayon"_s, u"gpg"_s})) << ReadFile(trace).toStdString();
}
