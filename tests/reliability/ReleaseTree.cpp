#include "reliability/ReleaseTree.h"

#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

// Large enough that a cut after 1 MiB lands in the middle of the upload and
// the socket buffers cannot take the whole file at once.
constexpr qsizetype kSetupSize = 6 * 1024 * 1024;

// The size must be a multiple of 4: the generator fills whole 32-bit words, and leftover bytes
// would stay uninitialized. The 6 MiB setup takes 1572864 words. A fixed seed gives the same bytes
// in every test.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// These labels are joined unescaped into the pattern of loggedFiles, so they must hold no special
// regex characters. A log line whose label is not listed here is passed over by the checks.
const QStringList kFileLabels{u"Setup file"_s,      u"HTML page"_s,         u"MD5 checksum"_s,
                              u"SHA256 checksum"_s, u"OpenPGP signature"_s, u"Version info"_s,
                              u"Download location"_s, u"Additional file"_s, u"Checksum list"_s};

} // namespace

std::string describe(const ProcessResult &r, const QString &log)
{
    const QString text = u"exit code "_s + QString::number(r.exitCode) + u"\n--- stdout\n"_s + r.out
        + u"--- stderr\n"_s + r.err + u"--- log\n"_s + log;
    return text.toStdString();
}

void ReleaseTree::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    root = m_dir.path();
    // The servers' certificates come from the tests' own authority.
    WriteFileOrFail(relayon.home() + u"/.config/relayon/certfiles.cfg"_s,
                    "[certificate]\nRootCertFile=" + TestPki::shared().caCert().toUtf8() + "\n");
    QDir().mkpath(root + u"/build"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAYON_FIXTURES_DIR "/pe/full32.exe"), root + u"/build/App.exe"_s));
    m_setupBytes = randomBytes(kSetupSize, 12);
    WriteFileOrFail(root + u"/build/MyAppSetup.exe"_s, m_setupBytes);
    WriteFileOrFail(root + u"/docs/readme.txt"_s, "read me");
    WriteFileOrFail(root + u"/web/myapp.ver"_s, "0\r\n");
    WriteFileOrFail(root + u"/web/myapp.loc"_s, "https://example.org/\r\n");
    for (const QString &source : {u"/build/App.exe"_s, u"/build/MyAppSetup.exe"_s, u"/docs/readme.txt"_s})
        m_sources.insert(root + source, ReadFile(root + source));

    task.VersionFile = root + u"/build/App.exe"_s;
    task.SetupFile = root + u"/build/MyAppSetup.exe"_s;
    task.Prefix = u"myapp"_s;
    task.KeepVersion = 0;
    task.CreateMd5 = true;
    task.VersionInfoFile = root + u"/web/myapp"_s;
    task.AdditionalFiles = {{root + u"/docs/readme.txt"_s, true}};
    m_taskFile = root + u"/tasks/myapp.rlt"_s;
    QDir().mkpath(root + u"/tasks"_s);
}

void ReleaseTree::signWith(const GpgHome &gpg)
{
    ASSERT_TRUE(gpg.isValid());
    relayon.environment().insert(u"GNUPGHOME"_s, gpg.path());
    task.CreatePgp = true;
    task.PgpID = gpg.keyId();
}

void ReleaseTree::saveTask()
{
    QString error;
    ASSERT_TRUE(SaveTaskAs(task, m_taskFile, &error)) << error.toStdString();
}

void ReleaseTree::writeTaskValues(const QStringList &values)
{
    std::optional<TIniFile> ini = TIniFile::load(m_taskFile);
    ASSERT_TRUE(ini);
    for (const QString &value : values) {
        const qsizetype slash = value.indexOf(u'/');
        const qsizetype equals = value.indexOf(u'=');
        ini->writeString(value.left(slash), value.mid(slash + 1, equals - slash - 1),
                         value.mid(equals + 1).replace(u"{root}"_s, root));
    }
    ASSERT_TRUE(ini->save(m_taskFile));
}

ProcessResult ReleaseTree::run(const QStringList &extraOptions, int timeoutMs)
{
    // Saving before each start carries changes made to the task since the last run, such as
    // another server, into the file the program reads.
    saveTask();
    return relayon.run(QStringList{u"-force"_s, u"-continue"_s} + extraOptions + QStringList{m_taskFile}, {},
                       timeoutMs);
}

void ReleaseTree::publishTo(const TFtpSettings &server)
{
    task.FtpServers = {server};
    task.FtpTargets = {{{server.ID, QString()}, true}};
}

QStringList ReleaseTree::logLines() const
{
    return QString::fromUtf8(ReadFile(root + u"/tasks/myapp.log"_s)).split(u"\r\n"_s);
}

QList<LoggedFile> ReleaseTree::loggedFiles(bool ftp) const
{
    static const QRegularExpression fileLine(u"^      (%1): (.+)$"_s.arg(kFileLabels.join(u'|')));
    const QString section = ftp ? u"    Remote directory: "_s : u"    Destination directory: "_s;
    const QString otherSection = ftp ? u"    Destination directory: "_s : u"    Remote directory: "_s;
    const QStringList lines = logLines();
    QList<LoggedFile> files;
    QString target;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(section)) {
            target = lines[i].mid(section.size());
            inSection = true;
        } else if (lines[i].startsWith(otherSection) || lines[i].startsWith(u"  Connecting to FTP server"_s)) {
            inSection = lines[i].startsWith(section);
        } else if (const QRegularExpressionMatch m = fileLine.match(lines[i]); inSection && m.hasMatch()) {
            // Notes may come between the file's line and its error
            // ("Uploads are verified by size"); its elapsed time ends it.
            bool failed = false;
            for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith(u"      Elapsed time"_s)
                                      && !fileLine.match(lines[j]).hasMatch();
                 ++j)
                failed = failed || lines[j].startsWith(u"      ==> "_s);
            files.append({target, m.captured(2), !failed});
        }
    }
    return files;
}

QString ReleaseTree::sourceOf(const QString &targetName) const
{
    if (targetName.startsWith(task.Prefix + u'-'))
        return root + u"/docs/"_s + targetName.mid(task.Prefix.size() + 1);
    if (targetName.startsWith(task.Prefix + u'.'))
        return root + u"/web/"_s + targetName;
    if (QFileInfo::exists(root + u"/docs/"_s + targetName))
        return root + u"/docs/"_s + targetName;
    return root + u"/build/"_s + targetName;
}

void ReleaseTree::expectSourcesUntouched() const
{
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        EXPECT_TRUE(ReadFile(it.key()) == it.value()) << "source changed: " << it.key().toStdString();
}

void ReleaseTree::expectCopiedFilesWhole(const QString &targetDir, bool ftp) const
{
    for (const LoggedFile &file : loggedFiles(ftp)) {
        if (!file.copied)
            continue;
        const QByteArray there = ReadFile(targetDir + u'/' + file.name);
        EXPECT_TRUE(there == ReadFile(sourceOf(file.name)))
            << file.name.toStdString() << " is reported as copied but has " << there.size() << " bytes on "
            << file.target.toStdString();
    }
}

void ReleaseTree::expectReleaseComplete(const QString &targetDir, bool withVersionFiles) const
{
    QStringList names{releaseName, u"MyAppSetup-4.7.0312.md5"_s, u"MyAppSetup-4.7.0312.sha256"_s,
                      u"myapp-readme.txt"_s};
    if (withVersionFiles)
        names << u"myapp.ver"_s << u"myapp.loc"_s;
    for (const QString &name : names) {
        const QByteArray there = ReadFile(targetDir + u'/' + name);
        EXPECT_TRUE(QFileInfo::exists(targetDir + u'/' + name) && there == ReadFile(sourceOf(name)))
            << name.toStdString() << " is not whole on the target (" << there.size() << " bytes)";
    }
    EXPECT_TRUE(ReadFile(targetDir + u'/' + releaseName) == m_setupBytes);
}

void ReleaseTree::expectHonestRun(const ProcessResult &r, const QString &targetDir, bool ftp) const
{
    expectSourcesUntouched();
    expectCopiedFilesWhole(targetDir, ftp);
    const QList<LoggedFile> files = loggedFiles(ftp);
    const bool anyFailed = std::any_of(files.begin(), files.end(), [](const LoggedFile &f) { return !f.copied; });
    if (anyFailed) {
        EXPECT_EQ(r.exitCode, 2) << "a failed file must fail the run\n" << describe(r, logText());
    }
    // Version files are demanded only of an FTP target. Exit code 2 without a failed file line is
    // accepted, as when login fails before any file is sent.
    if (r.exitCode == 0)
        expectReleaseComplete(targetDir, ftp);
}

void ReleaseTree::expectNextRunCompletes(const FtpTestServer &server)
{
    publishTo(TaskServerFor(server, 0));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << describe(r, logText());
    expectReleaseComplete(server.rootDir(), true);
    expectSourcesUntouched();
}

} // namespace relayon::test
