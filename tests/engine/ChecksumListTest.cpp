// A release's checksum lists: what they name, under which names, and that
// the tools that check them accept what is written.

#include "engine/ChecksumList.h"

#include "testsupport/RecordingHost.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

QByteArray hex(QCryptographicHash::Algorithm algorithm, const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, algorithm).toHex();
}

// A release lying in a temporary folder, with setup and signature on disk. The signature counts as
// part of the release only once a test sets signatureAvailable.
class ChecksumList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        state.releaseFile = put(u"Setup-1.2.exe"_s, "the setup");
        // MD5 comes first, SHA-256 second. Both must be taken from the same bytes that are written
        // to the setup file above, or the tools would reject the list.
        state.digests = {QString::fromLatin1(hex(QCryptographicHash::Md5, "the setup")),
                         QString::fromLatin1(hex(QCryptographicHash::Sha256, "the setup"))};
        state.signatureFile = put(u"Setup-1.2.exe.sig"_s, "a signature");
        task.Prefix = u"app"_s;
    }

    // Writing to a name that exists replaces the content, which a test below uses to spoil a
    // listed file. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }

    // Runs "<tool> -c <list>" in the folder; its exit code.
    int check(const QString &tool, const QString &list) const
    {
        QProcess p;
        // The lists name files without a folder, so the tool has to run where they lie.
        p.setWorkingDirectory(dir.path());
        // With --strict a badly formed line also makes the exit code non-zero instead of only
        // causing a warning.
        p.start(tool, {u"-c"_s, u"--strict"_s, list});
        // -1 stands for a tool that did not start, did not finish within 30 seconds or crashed, so
        // none of these looks like a passed check.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir dir;
    CopyTask task;
    TReleaseState state;
};

} // namespace

TEST_F(ChecksumList, NamesTheFilesEveryTargetReceivesUnderTheirNamesThere)
{
    // The flag asks for the task's prefix: with "app", notes.txt is listed as app-notes.txt, while
    // readme.txt keeps its name.
    task.AdditionalFiles = {{put(u"readme.txt"_s, "read me"), false}, {put(u"notes.txt"_s, "notes"), true}};
    // These files really exist, so their absence from the lists comes from the choice of files and
    // not from a failed read.
    state.md5File = put(u"Setup-1.2.md5"_s, "not listed");
    state.sha256File = put(u"Setup-1.2.sha256"_s, "not listed");
    state.versionInfoAvailable = true;
    state.verFile = put(u"app.ver"_s, "not listed");
    state.locFile = put(u"app.loc"_s, "not listed");
    // Builds the expected list in its fixed order: setup, signature if there is one, then the
    // additional files as the task gives them. Two spaces part digest and name.
    const auto lines = [](QCryptographicHash::Algorithm a, bool signature) -> QByteArray {
        QByteArray text = hex(a, "the setup") + "  Setup-1.2.exe\n";
        if (signature)
            text += hex(a, "a signature") + "  Setup-1.2.exe.sig\n";
        return text + hex(a, "read me") + "  readme.txt\n" + hex(a, "notes") + "  app-notes.txt\n";
    };

    struct Row {
        const char *what;
        bool md5, signature;
    };
    for (const Row &row : {Row{"MD5 files and signature", true, true}, Row{"neither", false, false}}) {
        SCOPED_TRACE(row.what);
        task.CreateMd5 = row.md5;
        state.signatureAvailable = row.signature;
        const TChecksumLists lists = ChecksumListsFor(task, state);
        EXPECT_EQ(lists.sha256, lines(QCryptographicHash::Sha256, row.signature));
        // The SHA-256 list is made in both rows, the MD5 list only when the task asks for MD5
        // files.
        EXPECT_EQ(lists.md5, row.md5 ? lines(QCryptographicHash::Md5, row.signature) : QByteArray());
        EXPECT_TRUE(lists.unreadable.isEmpty());
    }
}

TEST_F(ChecksumList, AFileThatCannotBeReadIsLeftOutAndNamed)
{
    // One path does not exist and the other is a folder, which cannot be read as a file. Neither
    // stops the list, and each is reported under the name it would have had at the target, prefix
    // included.
    task.AdditionalFiles = {{dir.filePath(u"gone.txt"_s), true}, {dir.path(), false}};
    const TChecksumLists lists = ChecksumListsFor(task, state);
    EXPECT_EQ(lists.sha256, hex(QCryptographicHash::Sha256, "the setup") + "  Setup-1.2.exe\n");
    EXPECT_EQ(lists.unreadable, (QStringList{u"app-gone.txt"_s, QFileInfo(dir.path()).fileName()}));
}

// Names the tools escape: a backslash and line breaks.
TEST_F(ChecksumList, LinesAreEscapedAsTheToolsWriteThem)
{
    const QString digest = QString(64, u'a');
    // A name with a backslash or line break is escaped, and a backslash before the digest tells
    // the tool to undo that. Other names stay as they are in UTF-8, so "ä" is the two bytes C3 A4.
    const struct {
        QString name;
        QByteArray line;
    } rows[] = {
        {u"plain name.txt"_s, digest.toLatin1() + "  plain name.txt\n"},
        {u"\u00e4\u00f6.txt"_s, digest.toLatin1() + "  \xc3\xa4\xc3\xb6.txt\n"},
        {u"a\\b"_s, '\\' + digest.toLatin1() + "  a\\\\b\n"},
        {u"new\nline\r"_s, '\\' + digest.toLatin1() + "  new\\nline\\r\n"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ChecksumListLine(digest, row.name), row.line) << row.name.toStdString();
}

// What is written beside the release passes "sha256sum -c" and "md5sum -c"
// there, odd names included, and fails once a listed file changes.
TEST_F(ChecksumList, TheToolsCheckTheWrittenLists)
{
    task.CreateMd5 = true;
    state.signatureAvailable = true;
    task.AdditionalFiles = {{put(u"back\\slash.txt"_s, "1"), false}, {put(u"two\nlines.txt"_s, "2"), false}};
    test::RecordingHost host;
    TRunReporter reporter(host, false);
    WriteChecksumLists(reporter, task, state);
    // The list's name is the setup's with the extension exchanged. Checked fatally, because the
    // tools below are run on these paths.
    ASSERT_EQ(state.sha256List, dir.filePath(u"Setup-1.2.sha256sums"_s));
    ASSERT_EQ(state.md5List, dir.filePath(u"Setup-1.2.md5sums"_s));
    EXPECT_FALSE(reporter.errorReported());
    EXPECT_EQ(check(u"sha256sum"_s, state.sha256List), 0);
    EXPECT_EQ(check(u"md5sum"_s, state.md5List), 0);

    // Changing the file with the line break in its name also shows that the tools resolve the
    // escaped line to the real file.
    put(u"two\nlines.txt"_s, "changed");
    EXPECT_NE(check(u"sha256sum"_s, state.sha256List), 0);
    EXPECT_NE(check(u"md5sum"_s, state.md5List), 0);
}
