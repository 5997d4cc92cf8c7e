// A CR, LF or NUL that reaches the control connection inside a name or a
// setting would end the command there and start another one ("DELE x",
// then "RMD /www"): nothing of such a command is sent.

#include "ftp/ExtFtp.h"
#include "ftp/wire/ControlConnection.h"
#include "testsupport/CoreApp.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/ScriptedFtpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::ftp;
using namespace relayon::test;

// Ten refused sends come first, five commands in each of two encodings, and then one plain NOOP.
// The server hands back the first command it receives, so a single leaked byte would show up there
// instead of the NOOP.
TEST(CommandLineBreaks, SendRefusesThemAndSendsNothing)
{
    // Declared before the server because its script holds the promise by reference: locals are
    // destroyed in reverse order, so the promise outlives the server.
    std::promise<QByteArray> firstCommand;
    ScriptedFtpServer server([&](ScriptedFtpSession &s) {
        firstCommand.set_value(s.command());
        s.reply("200 OK.");
    });
    ASSERT_TRUE(server.isListening());
    TSocket socket;
    TFtpStatus status = socket.connectTo(u"127.0.0.1"_s, server.port(), false, 5000);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    TControlConnection control;
    control.attach(std::make_unique<TPlainStream>(std::move(socket)));
    QStringList logged;
    control.onSent = [&](const QString &line) { logged << line; };

    // The explicit length 13 (8 + NUL + 4) keeps the text after the NUL; without a length the
    // conversion would stop at the NUL and the case would test a harmless "DELE old".
    const QString commands[] = {u"DELE old.exe\nRMD /www"_s, u"DELE old.exe\rRMD /www"_s, u"DELE old.exe\r\n"_s,
                                QString::fromUtf16(u"DELE old\0.exe", 13), u"PASS se\ncret"_s};
    // The check has to hold in both encodings, so every command is tried before and after the
    // switch to UTF-8.
    for (bool utf8 : {false, true}) {
        control.setUtf8(utf8);
        for (const QString &command : commands) {
            SCOPED_TRACE(command.toStdString());
            status = control.send(command, 1000);
            EXPECT_EQ(status.kind, TFtpErrorKind::Other);
            EXPECT_TRUE(status.message.contains(u"line break"_s)) << status.message.toStdString();
            // "cret" and "www" stand after the line break in their commands, so either one in the
            // message would mean that arguments were quoted.
            EXPECT_FALSE(status.message.contains(u"cret"_s) || status.message.contains(u"www"_s))
                << "the arguments (a password) stay out of the error";
        }
    }
    EXPECT_TRUE(logged.isEmpty()) << "the communication log shows nothing sent";
    ASSERT_TRUE(control.send(u"NOOP"_s, 1000).ok());
    EXPECT_EQ(firstCommand.get_future().get(), QByteArray("NOOP"));
}

// Through the whole client against a real server: an upload of a local
// file with a line end in its name, and a listing with one inside a name.
TEST(CommandLineBreaks, NamesWithLineEndsNeverBecomeCommands)
{
    EnsureCoreApp();
    FtpTestServer server;
    RELAYON_REQUIRE_FTP_SERVER(server);
    ASSERT_TRUE(server.putFile(u"keep.txt"_s, "keep"));
    ASSERT_TRUE(server.putFile(u"evil\rDELE keep.txt"_s, "evil"));
    QTemporaryDir local;
    const QString name = u"Setup\r\nDELE keep.txt"_s;
    QFile file(local.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("release") == 7);
    file.close();

    TExtFtp ftp{QString(), QString(), QString(), QString(), QByteArray()};
    const TFtpParams par = ClientParamsFor(server);
    ftp.ApplyServerSettings(par);
    ftp.setPassword(server.password().toUtf8());
    const TFtpStatus connected = ftp.DoConnect(1, false);
    ASSERT_TRUE(connected.ok()) << connected.message.toStdString();
    ASSERT_TRUE(ftp.ChangeToDir(server.remoteDir()).ok());

    ASSERT_TRUE(ftp.GetFileList().ok());
    QStringList names;
    for (const TFileList::Entry &e : ftp.FileList().entries())
        names << e.name;
    EXPECT_EQ(names.join(u'|').toStdString(), "keep.txt") << "the name with a CR is dropped";

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TFtpStatus copied = ftp.Flush(file, name, false);
    EXPECT_NE(copied.code, 0);
    EXPECT_TRUE(copied.message.contains(u"line break"_s)) << copied.message.toStdString();
    EXPECT_TRUE(QFile::exists(server.rootDir() + u"/keep.txt"_s));
    EXPECT_FALSE(server.log().contains(u"DELE"_s)) << server.log().toStdString();
    ftp.Disconnect();
}
