// A run killed at any moment (a CI time-out, the OOM killer, a power cut
// of the process) must leave every file it keeps as it was or as a whole
// run makes it, and the next run must finish the release.

#include "engine/ReleaseFiles.h"
#include "reliability/ReleaseTree.h"
#include "testsupport/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <iostream>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

constexpr int kShards = 5;

bool soak()
{
    return qEnvironmentVariable("RELAYON_SOAK") == u"1"_s;
}

int killsPerShard()
{
    return soak() ? 500 / kShards : 50 / kShards;
}

// Area prefix ("tree/", "ftp/", "home/") + path below it -> content.
using Files = QMap<QString, QByteArray>;

// What a run may leave beside the files it keeps: files in transit.
bool isScratch(const QString &path)
{
    return IsTemporaryName(QFileInfo(path).fileName());
}

// Times, dates and durations differ from run to run; the rest of a log
// line, a page or a report must not.
QByteArray normalised(const QString &path, const QByteArray &bytes)
{
    if (!path.endsWith(u".log"_s) && !path.endsWith(u".html"_s) && !path.endsWith(u".htt"_s)
        && !path.endsWith(u".json"_s))
        return bytes;
    static const QRegularExpression digits(u"[0-9]+(\\.[0-9]+)?"_s);
    return QString::fromUtf8(bytes).replace(digits, u"#"_s).toUtf8();
}

// A small text file's content for a failure message.
std::string shortText(const QByteArray &bytes)
{
    return bytes.size() > 4000 ? "(" + std::to_string(bytes.size()) + " bytes)" : bytes.toStdString();
}

QStringList wholeLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s);
    lines.removeLast(); // the empty rest after the last line end
    return lines;
}

// The step a log ends in ("  Copy files", "  Connecting to FTP server",
// ...) and the last thing it names in it.
QString phaseOf(const QStringList &added)
{
    QString step;
    QString item;
    for (const QString &line : added) {
        const QString label = line.trimmed().section(u':', 0, 0).left(28);
        if (line.startsWith(u"  "_s) && !line.startsWith(u"   "_s))
            step = label;
        if (!label.isEmpty())
            item = label;
    }
    if (step.isEmpty())
        return item.isEmpty() ? u"(nothing logged)"_s : u"(start) "_s + item;
    return step + u" / "_s + item;
}

// The release of every kill: version files, checksums and their lists, a
// signature, an additional file, a page from a template, a local folder
// and an FTP server, earlier versions to remove, a run report, the log.
class KilledRunTree : public ReleaseTree {
protected:
    void SetUp() override
    {
        ReleaseTree::SetUp();
        if (HasFatalFailure())
            return;
        if (!m_server.isRunning())
            return; // the test body skips or fails with the reason
        ASSERT_TRUE(m_gpg.isValid());
        // A signature holds the time it was made; at a frozen time the same
        // data gives the same bytes, so signatures and the lists that name
        // them compare like any other file. The time lies after the key's.
        WriteFileOrFail(m_gpg.path() + u"/gpg.conf"_s, "faked-system-time 20400101T000000!\n");
        relayon.environment().insert(u"GNUPGHOME"_s, m_gpg.path());
        WriteFileOrFail(root + u"/web/download.htt"_s,
                        "<!-- #var\r\nmyapp-vers =\r\nmyapp-date =\r\n-->\r\n"
                        "<p><a href=\"[%myapp-setup]\">[%myapp-vers]</a> [%myapp-size] [%myapp-date]</p>\r\n"
                        "<p>[%myapp-sha256] [%myapp-sha256sums]</p>\r\n");
        WriteFileOrFail(root + u"/tasks/myapp.log"_s, "An earlier run\r\n\r\n");
        ASSERT_TRUE(m_server.putFile(u"MyAppSetup-4.6.0000.exe"_s, "an earlier version"));
        ASSERT_TRUE(m_server.putFile(u"myapp.ver"_s, "4.6.0000\r\n"));
        WriteFileOrFail(root + u"/out/MyAppSetup-4.6.0000.exe"_s, "an earlier version");
        task.KeepVersion = 1;
        task.CreatePgp = true;
        task.PgpID = m_gpg.keyId();
        task.CreateChecksumList = true;
        task.ReportFile = root + u"/reports/run.json"_s;
        QDir().mkpath(root + u"/reports"_s);
        task.TargetDirs = {{root + u"/out"_s, true}};
        publishTo(TaskServerFor(m_server, 0));
        task.HtmlPages = {{root + u"/web/download.htt"_s, {0, QString()}}};
        saveTask();
        m_old = snapshot();
    }

    QMap<QString, QString> areas() const
    {
        return {{u"tree/"_s, root}, {u"ftp/"_s, m_server.rootDir()}, {u"home/"_s, relayon.home()}};
    }

    Files snapshot() const
    {
        Files files;
        const QMap<QString, QString> all = areas();
        for (auto area = all.cbegin(); area != all.cend(); ++area) {
            QDirIterator it(area.value(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                files.insert(area.key() + QDir(area.value()).relativeFilePath(path), ReadFile(path));
            }
        }
        return files;
    }

    QString diskPath(const QString &key) const
    {
        const qsizetype slash = key.indexOf(u'/');
        return areas().value(key.left(slash + 1)) + u'/' + key.mid(slash + 1);
    }

    // Puts every area back to the state before the run.
    void restore(const Files &state)
    {
        const Files now = snapshot();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (!state.contains(it.key())) {
                ASSERT_TRUE(QFile::remove(diskPath(it.key()))) << it.key().toStdString();
            }
        }
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            if (now.value(it.key()) != it.value() || !now.contains(it.key()))
                WriteFileOrFail(diskPath(it.key()), it.value());
    }

    QStringList arguments() const { return {u"-force"_s, u"-continue"_s, u"-append"_s, taskFile()}; }

    // One whole run from the old state: the new state and its duration.
    void referenceRun()
    {
        QElapsedTimer timer;
        timer.start();
        const ProcessResult r = relayon.run(arguments());
        m_runMs = timer.elapsed();
        ASSERT_EQ(r.exitCode, 0) << describe(r, logText());
        m_new = snapshot();
        ASSERT_NE(m_new.value(logKey()), m_old.value(logKey()));
    }

    static QString logKey() { return u"tree/tasks/myapp.log"_s; }

    // Starts relayon, kills it after `delayMs`; the phase it was in, read
    // from the last line it logged.
    QString killAfter(qint64 delayMs)
    {
        const std::unique_ptr<QProcess> p = relayon.start(arguments());
        EXPECT_TRUE(p->waitForStarted());
        p->waitForFinished(int(delayMs)); // a run may end before its kill
        const bool finished = p->state() == QProcess::NotRunning;
        if (!finished) {
            p->kill(); // SIGKILL
            p->waitForFinished();
        }
        expectNothingLeftRunning();
        if (finished)
            return u"(finished)"_s;
        return phaseOf(wholeLines(ReadFile(diskPath(logKey())).mid(m_old.value(logKey()).size())));
    }

    // A child of relayon (gpg) that outlives it would go on writing into
    // the release while the next run starts.
    void expectNothingLeftRunning() const
    {
        // A child ended with its parent is gone within milliseconds; gpg
        // signing the setup on its own runs for tens of them.
        QStringList survivors;
        for (int tries = 0; tries < 5; ++tries) {
            survivors.clear();
            for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
                const QByteArray cmdline = ReadFile(u"/proc/"_s + pid + u"/cmdline"_s);
                if (pid.toInt() > 0 && cmdline.contains(QFile::encodeName(root)))
                    survivors << QString::fromLocal8Bit(cmdline).replace(QChar(u'\0'), u' ');
            }
            if (survivors.isEmpty())
                return;
            QThread::msleep(2);
        }
        ADD_FAILURE() << "still running after the kill: " << survivors.join(u"; "_s).toStdString();
    }

    // Every kept file is its old or its new content; the log is the old one
    // and whole new lines; what is in transit is under a temporary name.
    void expectOldOrNew(const Files &killed, const std::string &where) const
    {
        QStringList keys = killed.keys() + m_old.keys() + m_new.keys();
        keys.removeDuplicates();
        for (const QString &key : keys) {
            if (key == logKey() || isScratch(key))
                continue;
            const bool isOld = killed.contains(key) == m_old.contains(key)
                && normalised(key, killed.value(key)) == normalised(key, m_old.value(key));
            const bool isNew = killed.contains(key) == m_new.contains(key)
                && normalised(key, killed.value(key)) == normalised(key, m_new.value(key));
            // Between writing the updated template and renaming it over the
            // template, the update stands whole beside it.
            const QString updatedTemplate = key.chopped(4);
            const bool isUpdate = key.endsWith(u".htt.tmp"_s) && killed.value(key) == m_new.value(updatedTemplate);
            EXPECT_TRUE(isOld || isNew || isUpdate) << key.toStdString() << " is neither old nor new: "
                                        << (killed.contains(key) ? killed.value(key).size() : -1) << " bytes ("
                                        << m_old.value(key).size() << " old, " << m_new.value(key).size()
                                        << " new) " << where;
        }
        const QByteArray oldLog = m_old.value(logKey());
        const QByteArray log = killed.value(logKey());
        ASSERT_TRUE(log.startsWith(oldLog)) << "the earlier log is gone " << where;
        const QByteArray added = log.mid(oldLog.size());
        EXPECT_TRUE(added.isEmpty() || added.endsWith("\r\n")) << "a cut log line " << where;
        const QStringList lines = wholeLines(normalised(logKey(), added));
        const QStringList whole = wholeLines(normalised(logKey(), m_new.value(logKey()).mid(oldLog.size())));
        EXPECT_EQ(lines, whole.mid(0, lines.size())) << "the log differs from a whole run's " << where;
    }

    // After the next run every kept file is what a whole run makes.
    void expectReference(const Files &after, const std::string &where) const
    {
        QStringList keys = after.keys() + m_new.keys();
        keys.removeDuplicates();
        for (const QString &key : keys) {
            if (key == logKey() || isScratch(key))
                continue;
            EXPECT_TRUE(after.contains(key) == m_new.contains(key)
                        && normalised(key, after.value(key)) == normalised(key, m_new.value(key)))
                << key.toStdString() << " differs from a whole run's after the next run " << where << '\n'
                << shortText(after.value(key)) << "\n--- a whole run's:\n" << shortText(m_new.value(key));
        }
    }

    FtpTestServer m_server;
    GpgHome m_gpg;
    Files m_old;
    Files m_new;
    qint64 m_runMs = 0;
};

class KilledRun : public KilledRunTree, public ::testing::WithParamInterface<int> {};

TEST_P(KilledRun, LeavesEveryFileOldOrNewAndTheNextRunCompletes)
{
    RELAYON_REQUIRE_FTP_SERVER(m_server);
    referenceRun();
    if (HasFatalFailure())
        return;
    QRandomGenerator random(quint32(4711 + GetParam()));
    std::map<QString, int> phases;
    for (int kill = 0; kill < killsPerShard() && !HasFatalFailure(); ++kill) {
        restore(m_old);
        // A little beyond the whole run, so its very end is hit too.
        const qint64 delayMs = qint64(random.bounded(double(m_runMs) * 1.05));
        const QString phase = killAfter(delayMs);
        ++phases[phase];
        const std::string where = "(kill " + std::to_string(kill) + " after " + std::to_string(delayMs)
            + " ms, in " + phase.toStdString() + ")";
        expectOldOrNew(snapshot(), where);
        const ProcessResult r = relayon.run(arguments());
        ASSERT_EQ(r.exitCode, 0) << where << '\n' << describe(r, logText());
        expectReference(snapshot(), where);
    }
    std::string histogram;
    for (const auto &[phase, count] : phases)
        histogram += "  " + std::to_string(count) + "  " + phase.toStdString() + '\n';
    std::cout << "whole run " << m_runMs << " ms; kills by the last logged step:\n" << histogram;
}

INSTANTIATE_TEST_SUITE_P(Shards, KilledRun, ::testing::Range(0, kShards));

// The names a run gives, as strace saw the calls: the destination of each
// rename or link.
struct NamedFile {
    QString path;
    qsizetype line = 0;
};

QString lastQuoted(const QString &line)
{
    const qsizetype end = line.lastIndexOf(u'"');
    const qsizetype start = end > 0 ? line.lastIndexOf(u'"', end - 1) : -1;
    return start < 0 ? QString() : line.mid(start + 1, end - start - 1);
}

// A file that survives a power cut needs its new name on the disk too: each
// file a run names below `root` is followed by a flush of its folder.
TEST_F(KilledRunTree, EveryFileNamedByTheRunIsFollowedByAFlushOfItsFolder)
{
    RELAYON_REQUIRE_FTP_SERVER(m_server);
    if (QProcess::execute(u"strace"_s, {u"-o"_s, u"/dev/null"_s, u"true"_s}) != 0)
        GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace permission)";
    // gpg starts its agent as a daemon when none runs; strace -f would wait
    // for that daemon to end.
    ASSERT_EQ(QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, m_gpg.path(), u"--launch"_s, u"gpg-agent"_s}), 0);
    const QString trace = root + u"/../strace-"_s + QFileInfo(root).fileName() + u".txt"_s;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    RelayonProcess traced(u"strace"_s);
    traced.environment() = relayon.environment();
    // LeakSanitizer cannot work under ptrace and fails a sanitized build's run.
    traced.environment().insert(u"ASAN_OPTIONS"_s,
                                traced.environment().value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    const ProcessResult r =
        traced.run(QStringList{u"-f"_s, u"-y"_s, u"-o"_s, trace, u"-e"_s,
                               u"trace=fsync,fdatasync,rename,renameat,renameat2,linkat,openat"_s,
                               QStringLiteral(RELAYON_BINARY)}
                   + arguments(),
                   {}, 60000);
    const QStringList lines = QString::fromUtf8(ReadFile(trace)).split(u'\n');
    QFile::remove(trace);
    ASSERT_EQ(r.exitCode, 0) << describe(r, logText());

    static const QRegularExpression naming(u"^\\d+\\s+(rename|renameat|renameat2|linkat)\\("_s);
    static const QRegularExpression flush(u"^\\d+\\s+f(data)?sync\\(\\d+<([^>]*)>\\)\\s+=\\s+0"_s);
    QList<NamedFile> named;
    QMap<QString, qsizetype> lastFlush; // folder -> line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (naming.match(lines[i]).hasMatch()) {
            const QString path = QFileInfo(lastQuoted(lines[i])).absoluteFilePath();
            if (path.startsWith(root + u'/') || path.startsWith(canonicalRoot + u'/'))
                named.append({path, i});
        } else if (const QRegularExpressionMatch m = flush.match(lines[i]); m.hasMatch()) {
            lastFlush[m.captured(2)] = i;
        }
    }
    ASSERT_FALSE(named.isEmpty()) << "no rename seen below " << root.toStdString();
    for (const NamedFile &file : named) {
        if (isScratch(file.path))
            continue;
        const QString folder = QFileInfo(QFileInfo(file.path).absolutePath()).canonicalFilePath();
        EXPECT_GT(lastFlush.value(folder, -1), file.line)
            << file.path.toStdString() << " is named, but its folder is not flushed after";
    }
}

} // namespace
