// Names on a server that does not announce UTF-8 (stock vsftpd): what
// arrives on its disk, byte for byte.

#include "ftp/wire/FtpClient.h"
#include "tasks/TaskFile.h"
#include "testsupport/FtpTestServer.h"
#include "testsupport/FtpTestSettings.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/ScriptedFtpServer.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// The names in a folder as the file system holds them, without decoding.
std::vector<std::string> rawNames(const QString &folder)
{
    // The names come back sorted by byte, as those of utf8() do, so that the two lists compare
    // directly. A folder that cannot be opened reads as one without names.
    std::vector<std::string> names;
    // opendir takes bytes, so the path goes through Qt's encoding for file names. The pointer
    // closes the folder on both returns and skips closedir for a null handle.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(QFile::encodeName(folder).constData()), closedir);
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> utf8(const QStringList &names)
{
    // The expected side of a comparison with rawNames(). Sorting comes after the conversion
    // because UTF-16 and UTF-8 can order names differently; by bytes "MyÄpp..." (4D) comes before
    // "Ωmega..." (CE).
    std::vector<std::string> bytes;
    for (const QString &name : names)
        bytes.push_back(name.toStdString());
    std::sort(bytes.begin(), bytes.end());
    return bytes;
}

// The commands vsftpd logged, one list for each session.
QList<QStringList> sessions(const QString &serverLog)
{
    QList<QStringList> result;
    static const QRegularExpression command(u"FTP command: Client \"[^\"]*\", \"([^\"]*)\""_s);
    for (const QString &line : serverLog.split(u'\n')) {
        const QString text = command.match(line).captured(1);
        // USER opens a new list, and what comes before the first USER is dropped. The log is split
        // by order alone, so this suits sessions that run one after another.
        if (text.startsWith(u"USER"_s))
            result.append(QStringList());
        if (!text.isEmpty() && !result.isEmpty())
            result.last() << text;
    }
    return result;
}

// Makes glibc's en_US.ISO-8859-1 in `folder` for LOCPATH: no single-byte
// locale is installed where the tests run. False when it cannot be made.
bool makeLatin1Locale(const QString &folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // glibc looks under LOCPATH for a folder with the locale's name, so the last part of this path
    // goes with the LC_ALL value the test sets.
    p.start(u"localedef"_s, {u"-i"_s, u"en_US"_s, u"-f"_s, u"ISO-8859-1"_s, folder + u"/en_US.ISO-8859-1"_s});
    // A localedef that is not installed ends here as well: waitForFinished is false for a process
    // that never started.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qsizetype indexOfPrefix(const QStringList &commands, const QString &prefix)
{
    // The position tells which command went out first; -1 means that none begins with the prefix.
    for (qsizetype i = 0; i < commands.size(); ++i)
        if (commands[i].startsWith(prefix))
            return i;
    return -1;
}

// A release of full32.exe's version with these additional files below
// "docs".
CopyTask releaseTask(const QString &root, const QString &setup, const QStringList &additional)
{
    QDir().mkpath(root + u"/build"_s);
    QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s);
    CopyTask task;
    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/"_s + setup;
    WriteFileOrFail(task.SetupFile, QByteArray(5000, 'S'));
    task.KeepVersion = 0;
    for (const QString &name : additional) {
        WriteFileOrFail(root + u"/docs/"_s + name, "notes");
        task.AdditionalFiles.push_back({root + u"/docs/"_s + name, false});
    }
    return task;
}

} // namespace

TEST(ServerCharset, NonAsciiNamesReachVsftpdAsUtf8AndEarlierVersionsAreFound)
{
    // Two runs against the same server, the second with ForceUtf8 on. Both have to leave the same
    // spelling on the disk, and each has to recognise what was there before it.
    FtpTestServer vs({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(vs);
    const QString folder = u"Ärger dir"_s;
    const QString note = u"Ωmega notes ü.txt"_s;
    // An older setup for the first run to find: its name has to come back from the listing as the
    // same "Ä" that the program looks for, or the file would stay beside the new one.
    ASSERT_TRUE(vs.putFile(folder + u"/MyÄppSetup-4.6.0000.exe"_s, "earlier"));

    QTemporaryDir dir;
    const QString root = dir.path();
    CopyTask task = releaseTask(root, u"MyÄppSetup.exe"_s, {note});
    task.FtpServers = {TaskServerFor(vs)};
    task.FtpTargets = {{{0, folder}, false}};
    const QString taskFile = root + u"/myapp.rlt"_s;
    RelayonProcess relayon;
    // The program reads the task from its file, so each run saves `task` again and picks up
    // changes made in between. EXPECT is used since ASSERT cannot stand in a lambda that returns a
    // value.
    auto run = [&] {
        QString error;
        EXPECT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
        return relayon.run({u"-force"_s, u"-continue"_s, taskFile});
    };

    ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // A name sent in another character set would make a second folder: "Ä" is C3 84 in UTF-8 but
    // the single byte C4 in ISO-8859-1.
    EXPECT_EQ(rawNames(vs.rootDir()), utf8({folder})) << "one folder, named in UTF-8";
    // Only the setup gets the version in its name; the note keeps the name it has in "docs".
    EXPECT_EQ(rawNames(vs.rootDir() + u'/' + folder), utf8({u"MyÄppSetup-4.7.0312.exe"_s, note}))
        << "the earlier version in the listing was found and removed";

    // "Force UTF-8" tells the server before the first name goes out.
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/multilang64.exe"), root + u"/build/Next.exe"_s));
    // Another version gives the setup a new name, so this run has to find and remove the 4.7.0312
    // file that the first one uploaded.
    task.VersionFile = root + u"/build/Next.exe"_s;
    task.FtpServers[0].FtpPar.ForceUtf8 = true;
    r = run();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(rawNames(vs.rootDir() + u'/' + folder), utf8({u"MyÄppSetup-5.1.0002.exe"_s, note}));
    // The first session stands for the run without the option, the last for the run with it.
    const QList<QStringList> commands = sessions(vs.log());
    ASSERT_FALSE(commands.isEmpty()) << vs.log().toStdString();
    EXPECT_EQ(indexOfPrefix(commands.first(), u"OPTS UTF8"_s), -1) << "only when asked to";
    const QStringList &forced = commands.last();
    const qsizetype opts = indexOfPrefix(forced, u"OPTS UTF8 ON"_s);
    // Checked apart from the order below, because -1 for a missing OPTS would also count as
    // "before CWD". A missing CWD fails the next line, as no valid position is less than -1.
    EXPECT_GE(opts, 0) << forced.join(u" | "_s).toStdString();
    EXPECT_LT(opts, indexOfPrefix(forced, u"CWD"_s)) << forced.join(u" | "_s).toStdString();
}

// On a system whose character set is single-byte, a name it cannot spell
// fails that file with an error of the run; the others arrive in that set.
TEST(ServerCharset, NameTheSystemSetLacksFailsThatFile)
{
    FtpTestServer vs({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(vs);
    QTemporaryDir dir;
    const QString root = dir.path();
    if (!makeLatin1Locale(root)) {
        // CI installs the locale sources ("locales") with everything else.
        if (FtpTestServer::mustStart())
            FAIL() << "localedef cannot make en_US.ISO-8859-1";
        GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 here (Debian package locales)";
    }
    // ISO-8859-1 has "Ä" but no "Ω", so exactly one of the three files has a name that cannot be
    // sent.
    CopyTask task = releaseTask(root, u"MyAppSetup.exe"_s, {u"Ärger.txt"_s, u"Ωmega notes.txt"_s});
    task.FtpServers = {TaskServerFor(vs)};
    task.FtpTargets = {{{0, QString()}, false}};
    const QString taskFile = root + u"/myapp.rlt"_s;
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, taskFile, &error)) << error.toStdString();
    RelayonProcess relayon;
    // Both variables go to the program alone; this test process keeps its own character set.
    relayon.environment().insert(u"LOCPATH"_s, root);
    relayon.environment().insert(u"LC_ALL"_s, u"en_US.ISO-8859-1"_s);

    const ProcessResult r = relayon.run({u"-force"_s, u"-continue"_s, taskFile});
    // The refused name makes the run end with 2 although the other two files arrive.
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
    // "Ä" as one byte; the escape ends before "r", which is no hex digit. As bytes compare
    // unsigned, C4 sorts after the "M" (4D) of the setup.
    const QByteArray latin1 = "\xC4rger.txt";
    EXPECT_EQ(rawNames(vs.rootDir()), (std::vector<std::string>{"MyAppSetup-4.7.0312.exe", latin1.toStdString()}));
    QFile log(root + u"/myapp.log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Latin-1 gives every byte a character, so reading cannot fail on the names in the log, and
    // the message searched for is plain ASCII. A count of 2 would mean that "Ärger.txt" was
    // refused too.
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_EQ(text.count(u"==> Error - The name has a character that the FTP server's character set lacks"_s), 1)
        << text.toStdString();
    // A name this system cannot spell would outlive the test's folder.
    ::unlink(QFile::encodeName(vs.rootDir() + u'/').append(latin1).constData());
}

namespace {

struct CharsetCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *name;
    QByteArray codeSet; // the system's stand-in
    // When true, names go as UTF-8 whatever codeSet says.
    bool forceUtf8;
    QString folder;
    QByteArray onDisk; // empty: refused before anything is sent
};

std::ostream &operator<<(std::ostream &os, const CharsetCase &c)
{
    // GoogleTest prints the parameter through this; otherwise it would dump the object's bytes.
    return os << c.name;
}

class ServerCharsetCases : public ::testing::TestWithParam<CharsetCase> {};

} // namespace

// A name goes in the character set in effect, and the listing comes back
// in it; a character the set lacks stops that command alone.
TEST_P(ServerCharsetCases, NamesGoAndComeBackInOneCharacterSet)
{
    const CharsetCase &c = GetParam();
    FtpTestServer vs({.kind = FtpServerKind::Vsftpd});
    RELAYON_REQUIRE_FTP_SERVER(vs);
    ftp::TFtpClient client;
    ftp::TFtpClientSettings &s = client.settings();
    s.login.host = vs.host();
    s.login.port = vs.port();
    s.login.user = vs.user();
    s.login.password = vs.password().toUtf8();
    // Set on the client directly, so the case needs no locale installed and no process of its own.
    s.codeSet = c.codeSet;
    s.utf8 = c.forceUtf8;
    ASSERT_TRUE(client.connect().ok());
    EXPECT_FALSE(client.hasFeature(u"UTF8"_s)) << "the server does not announce UTF-8";
    ASSERT_TRUE(client.changeDir(vs.remoteDir()).ok());

    const ftp::TFtpStatus made = client.makeDir(c.folder);
    // "Ω" has no code in ISO-8859-1, so MKD must fail before it goes out. The message has to name
    // the command, the character and the set.
    if (c.onDisk.isEmpty()) {
        EXPECT_EQ(made.kind, ftp::TFtpErrorKind::Charset);
        EXPECT_TRUE(made.message.contains(u"MKD"_s) && made.message.contains(u"\"Ω\""_s)
                    && made.message.contains(QString::fromLatin1(c.codeSet)))
            << made.message.toStdString();
        EXPECT_TRUE(rawNames(vs.rootDir()).empty());
        EXPECT_TRUE(client.command(u"NOOP"_s).ok()) << "the connection goes on";
        return;
    }
    ASSERT_TRUE(made.ok()) << made.message.toStdString();
    // Exactly one folder with exactly these bytes, read past both the client and the server.
    EXPECT_EQ(rawNames(vs.rootDir()), std::vector<std::string>{c.onDisk.toStdString()});
    QStringList lines;
    bool machineReadable = false;
    ASSERT_TRUE(client.listing(lines, machineReadable).ok());
    ASSERT_EQ(lines.size(), 1);
    // Whether the line is in ls style or from MLSD, a space stands before the name, so this check
    // fits both.
    EXPECT_TRUE(lines[0].endsWith(u' ' + c.folder)) << lines[0].toStdString();
    // The folder's name goes out with CWD here and comes back in the server's reply below, which
    // covers both directions.
    ASSERT_TRUE(client.changeDir(c.folder).ok());
    QString current;
    ASSERT_TRUE(client.currentDir(current).ok());
    EXPECT_EQ(current, vs.remoteDir() + u'/' + c.folder) << "the reply is read in the same set";
    // A name this system cannot spell would outlive the test's folder.
    ASSERT_TRUE(client.changeDirUp().ok());
    // The client has left the folder first, and removes it by the name it can spell in its own
    // set.
    EXPECT_TRUE(client.removeDir(c.folder).ok());
}

// In UTF-8 "Ω" is CE A9 and "ü" is C3 BC; in ISO-8859-1 "Ä" is C4 and "ü" is FC. The first and
// last cases expect the same bytes from different code sets, since forcing UTF-8 wins.
INSTANTIATE_TEST_SUITE_P(
    Sets, ServerCharsetCases,
    ::testing::Values(CharsetCase{"Utf8System", "UTF-8", false, u"Ωmega ü"_s, "\xCE\xA9mega \xC3\xBC"},
                      CharsetCase{"Latin1System", "ISO-8859-1", false, u"Ärger ü"_s, "\xC4rger \xFC"},
                      CharsetCase{"Latin1LacksOmega", "ISO-8859-1", false, u"Ωmega"_s, {}},
                      CharsetCase{"ForcedUtf8OverLatin1", "ISO-8859-1", true, u"Ωmega ü"_s, "\xCE\xA9mega \xC3\xBC"}),
    [](const ::testing::TestParamInfo<CharsetCase> &p) { return std::string(p.param.name); });

// A password is bytes in the system's code page already; whatever the
// character set of names, they reach the server unchanged.
TEST(ServerCharset, PasswordBytesGoUnchanged)
{
    // Declared outside the block because the script fills it through a reference; it is read only
    // after the server is gone and the script with it.
    QByteArray pass;
    QStringList sent;
    {
        ScriptedFtpServer server([&pass](ScriptedFtpSession &s) {
            s.reply("220 Hello");
            // The whole line as received, command word included. The script then answers PASS
            // itself.
            pass = s.serveUntil("PASS");
            s.reply("230 Logged in.");
            s.serveUntil("NONE");
        });
        ASSERT_TRUE(server.isListening());
        ftp::TFtpClient client;
        ftp::TFtpClientSettings &s = client.settings();
        s.login.host = u"127.0.0.1"_s;
        s.login.port = server.port();
        s.login.user = u"jürgen"_s;
        // E4 is "ä" in ISO-8859-1 and no valid UTF-8 by itself. Treated like a name, it would
        // reach the server as other bytes, such as C3 A4.
        s.login.password = "p\xE4ss";
        s.codeSet = "UTF-8";
        client.onSent = [&sent](const QString &line) { sent << line; };
        ASSERT_TRUE(client.connect().ok());
        client.disconnect();
    } // the script has ended
    EXPECT_EQ(pass, QByteArray("PASS p\xE4ss"));
    // The callback that reports sent lines gets the password masked, though the wire carries the
    // real one.
    EXPECT_TRUE(sent.contains(u"PASS xxxxxx"_s)) << sent.join(u" | "_s).toStdString();
}
