// Every request of the client against OpenSSH's sftp-server over pipes,
// checked on the server's folder.

#include "SftpFixture.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace relayon;
using namespace relayon::sftp;
using namespace relayon::test;

namespace {

class SftpRequestsTest : public SftpFixture {};

TEST_F(SftpRequestsTest, StartNegotiatesVersionThreeAndReadsTheLimits)
{
    ASSERT_TRUE(IsOk(startServer()));
    EXPECT_EQ(m_client->serverVersion().version, 3u);
    for (const char *name : {ext::PosixRename, ext::Fsync, ext::StatVfs, ext::Limits})
        EXPECT_TRUE(m_client->offers(name)) << name;
    ASSERT_TRUE(m_client->limits().has_value());
    EXPECT_GT(m_client->limits()->maxWriteLength, 32u * 1024);
    EXPECT_EQ(m_client->writeLength(), m_client->limits()->maxWriteLength);
    EXPECT_GT(m_client->maxOpenHandles(), 0u);
}

// Each row runs one request and then checks the server's folder.
struct TRequestRow {
    const char *name;
    std::function<TSftpStatus(TSftpWireClient &)> run;
    std::function<bool()> effect;
};

TEST_F(SftpRequestsTest, EachRequestDoesWhatItSaysOnTheServer)
{
    ASSERT_TRUE(IsOk(startServer()));
    WriteWhole(remote(QStringLiteral("old")), "old");
    WriteWhole(remote(QStringLiteral("target")), "target");
    const QString r = root();
    auto path = [r](const char *name) -> QString { return r + u'/' + QString::fromUtf8(name); };
    const TRequestRow rows[] = {
        {"mkdir", [&](TSftpWireClient &c) { return c.makeDir(path("d")); },
         [&] { return QFileInfo(path("d")).isDir(); }},
        {"mkdir again is refused",
         [&](TSftpWireClient &c) {
             const TSftpStatus s = c.makeDir(path("d"));
             return s.kind == TSftpErrorKind::Refused && s.fxCode == fx::Failure ? TSftpStatus() : s;
         },
         [] { return true; }},
        {"rmdir", [&](TSftpWireClient &c) { return c.removeDir(path("d")); },
         [&] { return !QFileInfo::exists(path("d")); }},
        {"rename", [&](TSftpWireClient &c) { return c.rename(path("old"), path("new")); },
         [&] { return ReadWhole(path("new")) == "old" && !QFileInfo::exists(path("old")); }},
        {"rename onto an existing name is refused, both stay",
         [&](TSftpWireClient &c) {
             const TSftpStatus s = c.rename(path("new"), path("target"));
             return s.kind == TSftpErrorKind::Refused ? TSftpStatus() : s;
         },
         [&] { return ReadWhole(path("new")) == "old" && ReadWhole(path("target")) == "target"; }},
        {"set times", [&](TSftpWireClient &c) { return c.setTimes(path("new"), 1000000000, 1234567890); },
         [&] { return QFileInfo(path("new")).lastModified().toSecsSinceEpoch() == 1234567890; }},
        {"remove", [&](TSftpWireClient &c) { return c.remove(path("new")); },
         [&] { return !QFileInfo::exists(path("new")); }},
        {"remove a missing file is refused with NO_SUCH_FILE",
         [&](TSftpWireClient &c) {
             const TSftpStatus s = c.remove(path("new"));
             return s.kind == TSftpErrorKind::Refused && s.fxCode == fx::NoSuchFile && !s.message.isEmpty()
                        ? TSftpStatus() : s;
         },
         [] { return true; }},
    };
    for (const TRequestRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(IsOk(row.run(*m_client)));
        EXPECT_TRUE(row.effect());
    }
}

TEST_F(SftpRequestsTest, QueriesGiveWhatTheFileSystemSays)
{
    ASSERT_TRUE(IsOk(startServer()));
    WriteWhole(remote(QStringLiteral("file")), "12345");
    QString resolved;
    ASSERT_TRUE(IsOk(m_client->realPath(QStringLiteral("."), resolved)));
    EXPECT_EQ(QFileInfo(resolved).canonicalFilePath(), QFileInfo(root()).canonicalFilePath());

    TSftpAttrs attrs;
    ASSERT_TRUE(IsOk(m_client->stat(remote(QStringLiteral("file")), attrs)));
    EXPECT_TRUE(attrs.has(attr::Size));
    EXPECT_EQ(attrs.size, 5u);
    ASSERT_TRUE(IsOk(m_client->lstat(root(), attrs)));
    EXPECT_EQ(attrs.permissions & 0170000, 0040000u);
    const TSftpStatus missing = m_client->stat(remote(QStringLiteral("nothing")), attrs);
    EXPECT_EQ(missing.kind, TSftpErrorKind::Refused);
    EXPECT_EQ(missing.fxCode, fx::NoSuchFile);

    TSftpStatVfs vfs;
    ASSERT_TRUE(IsOk(m_client->statVfs(root(), vfs)));
    EXPECT_GT(vfs.blocks, 0u);
    EXPECT_GT(vfs.fragmentSize, 0u);
}

TEST_F(SftpRequestsTest, HandleRequestsReadWriteAndSetTimes)
{
    ASSERT_TRUE(IsOk(startServer()));
    const QString name = remote(QStringLiteral("f"));
    QByteArray handle;
    ASSERT_TRUE(IsOk(m_client->open(name, openflag::Write | openflag::Read | openflag::Create | openflag::Truncate,
                                    TSftpAttrs::mode(0640), handle)));
    EXPECT_TRUE(IsOk(m_client->write(handle, 3, "def")));
    EXPECT_TRUE(IsOk(m_client->write(handle, 0, "abc")));
    EXPECT_TRUE(IsOk(m_client->fsync(handle)));
    EXPECT_TRUE(IsOk(m_client->fsetStat(handle, TSftpAttrs::times(5, 777777))));
    TSftpAttrs attrs;
    ASSERT_TRUE(IsOk(m_client->fstat(handle, attrs)));
    EXPECT_EQ(attrs.size, 6u);
    EXPECT_EQ(attrs.permissions & 0777, 0640u);
    QByteArray data;
    bool end = false;
    ASSERT_TRUE(IsOk(m_client->read(handle, 2, 100, data, end)));
    EXPECT_EQ(data, "cdef");
    ASSERT_TRUE(IsOk(m_client->read(handle, 6, 100, data, end)));
    EXPECT_TRUE(end);
    EXPECT_TRUE(IsOk(m_client->closeHandle(handle)));
    EXPECT_EQ(ReadWhole(name), "abcdef");
    EXPECT_EQ(QFileInfo(name).lastModified().toSecsSinceEpoch(), 777777);
    EXPECT_EQ(m_client->closeHandle(handle).kind, TSftpErrorKind::Refused);
}

TEST_F(SftpRequestsTest, PosixRenameReplacesAnExistingNameAndTheOldFileStaysUntilThen)
{
    ASSERT_TRUE(IsOk(startServer()));
    WriteWhole(remote(QStringLiteral("setup.exe")), "release 1");
    WriteWhole(remote(QStringLiteral("setup.tmp")), "release 2");
    EXPECT_EQ(ReadWhole(remote(QStringLiteral("setup.exe"))), "release 1");
    ASSERT_TRUE(IsOk(m_client->posixRename(remote(QStringLiteral("setup.tmp")), remote(QStringLiteral("setup.exe")))));
    EXPECT_EQ(ReadWhole(remote(QStringLiteral("setup.exe"))), "release 2");
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("setup.tmp"))));
}

// sftp-server -P answers a denied request with PERMISSION_DENIED and leaves
// a denied extension out of its VERSION, which the client then does not
// send at all. Either way the answer is a value and the session goes on.
TEST_F(SftpRequestsTest, DeniedRequestsComeBackRefusedAndTheSessionGoesOn)
{
    ASSERT_TRUE(IsOk(startServer({QStringLiteral("-P"), QStringLiteral("setstat,fsetstat,posix-rename")})));
    WriteWhole(remote(QStringLiteral("a")), "a");
    WriteWhole(remote(QStringLiteral("b")), "b");
    EXPECT_FALSE(m_client->offers(ext::PosixRename));
    QByteArray handle;
    ASSERT_TRUE(IsOk(m_client->open(remote(QStringLiteral("a")), openflag::Read, {}, handle)));
    for (const TSftpStatus &status :
         {m_client->setTimes(remote(QStringLiteral("a")), 1, 2), m_client->fsetStat(handle, TSftpAttrs::times(1, 2))}) {
        EXPECT_EQ(status.kind, TSftpErrorKind::Refused);
        EXPECT_EQ(status.fxCode, fx::PermissionDenied);
    }
    const qint64 sent = m_client->bytesSent();
    EXPECT_EQ(m_client->posixRename(remote(QStringLiteral("a")), remote(QStringLiteral("b"))).kind,
              TSftpErrorKind::Unsupported);
    EXPECT_EQ(m_client->bytesSent(), sent);
    EXPECT_EQ(ReadWhole(remote(QStringLiteral("b"))), "b");
    EXPECT_TRUE(IsOk(m_client->closeHandle(handle)));
}

TEST_F(SftpRequestsTest, AReadOnlyServerRefusesChanges)
{
    ASSERT_TRUE(IsOk(startServer({QStringLiteral("-R")})));
    const TSftpStatus status = m_client->makeDir(remote(QStringLiteral("d")));
    EXPECT_EQ(status.kind, TSftpErrorKind::Refused);
    EXPECT_EQ(status.fxCode, fx::PermissionDenied);
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("d"))));
}

// A NUL would end the path early on the server's side: the name it
// reaches is another than the one asked for. Every request that takes a
// path refuses it without sending a byte.
TEST_F(SftpRequestsTest, ANulInAnyPathIsRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(IsOk(startServer()));
    WriteWhole(remote(QStringLiteral("a")), "keep");
    const QString bad = remote(QStringLiteral("a")) + QChar(0) + QStringLiteral("b");
    const QString good = remote(QStringLiteral("c"));
    TSftpAttrs attrs;
    QString text;
    QByteArray handle;
    TSftpStatVfs vfs;
    TSftpListing listing;
    QFile source(scratch(QStringLiteral("src")));
    WriteWhole(source.fileName(), "x");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const std::pair<const char *, std::function<TSftpStatus()>> calls[] = {
        {"realPath", [&] { return m_client->realPath(bad, text); }},
        {"stat", [&] { return m_client->stat(bad, attrs); }},
        {"lstat", [&] { return m_client->lstat(bad, attrs); }},
        {"setStat", [&] { return m_client->setStat(bad, TSftpAttrs::mode(0600)); }},
        {"setTimes", [&] { return m_client->setTimes(bad, 1, 1); }},
        {"openDir", [&] { return m_client->openDir(bad, handle); }},
        {"list", [&] { return m_client->list(bad, listing); }},
        {"makeDir", [&] { return m_client->makeDir(bad); }},
        {"removeDir", [&] { return m_client->removeDir(bad); }},
        {"remove", [&] { return m_client->remove(bad); }},
        {"rename from", [&] { return m_client->rename(bad, good); }},
        {"rename to", [&] { return m_client->rename(good, bad); }},
        {"posixRename from", [&] { return m_client->posixRename(bad, good); }},
        {"posixRename to", [&] { return m_client->posixRename(good, bad); }},
        {"statVfs", [&] { return m_client->statVfs(bad, vfs); }},
        {"open", [&] { return m_client->open(bad, openflag::Write | openflag::Create, {}, handle); }},
        {"upload", [&] { return m_client->upload(source, bad, {}); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const qint64 before = m_client->bytesSent();
        const TSftpStatus status = call();
        EXPECT_EQ(status.kind, TSftpErrorKind::Local);
        EXPECT_EQ(m_client->bytesSent(), before);
    }
    EXPECT_EQ(ReadWhole(remote(QStringLiteral("a"))), "keep");
    EXPECT_TRUE(IsOk(m_client->realPath(root(), text)));
}

} // namespace
