// Folder listings from sftp-server: many files, hostile names, the caps.

#include "SftpFixture.h"

#include <QSet>

using namespace relayon;
using namespace relayon::sftp;
using namespace relayon::test;

namespace {

class SftpListingTest : public SftpFixture {};

QSet<QString> namesOf(const TSftpListing &listing)
{
    QSet<QString> names;
    for (const TSftpDirEntry &entry : listing.entries)
        names.insert(entry.name);
    return names;
}

TEST_F(SftpListingTest, AFolderOfManyFilesComesWholeWithSizes)
{
    constexpr int kFiles = 1500; // several READDIR batches
    for (int i = 0; i < kFiles; ++i)
        WriteWhole(remote(QStringLiteral("setup-1.0.%1.exe").arg(i)), QByteArray(i % 7, 'x'));
    ASSERT_TRUE(IsOk(startServer()));
    TSftpListing listing;
    ASSERT_TRUE(IsOk(m_client->list(root(), listing)));
    EXPECT_EQ(listing.entries.size(), kFiles);
    EXPECT_EQ(listing.dropped, 0);
    EXPECT_FALSE(namesOf(listing).contains(QStringLiteral(".")));
    for (const TSftpDirEntry &entry : listing.entries) {
        const int i = entry.name.section(u'.', 2, 2).toInt();
        ASSERT_TRUE(entry.attrs.has(attr::Size));
        EXPECT_EQ(entry.attrs.size, quint64(i % 7)) << entry.name.toStdString();
    }
}

// A name that holds a control character (an escape sequence for the
// terminal, a line break for the log) is dropped and counted, never
// handed on to be deleted or shown.
TEST_F(SftpListingTest, NamesWithControlCharactersAreDroppedAndCounted)
{
    const QStringList hostile{QStringLiteral("evil\x1b[2J.exe"), QStringLiteral("two\nlines.exe"),
                              QStringLiteral("bell\x07"), QStringLiteral("del\x7f"),
                              QString::fromUtf8("c1\xc2\x9b" "31m")};
    const QStringList fine{QStringLiteral("setup.exe"), QString::fromUtf8("Müller ä.exe"),
                           QStringLiteral("with space")};
    for (const QString &name : hostile + fine)
        WriteWhole(remote(name), "x");
    ASSERT_TRUE(IsOk(startServer()));
    TSftpListing listing;
    ASSERT_TRUE(IsOk(m_client->list(root(), listing)));
    EXPECT_EQ(namesOf(listing), QSet<QString>(fine.begin(), fine.end()));
    EXPECT_EQ(listing.dropped, hostile.size());
}

TEST_F(SftpListingTest, AListingOverItsCapFailsAndTheSessionGoesOn)
{
    for (int i = 0; i < 50; ++i)
        WriteWhole(remote(QStringLiteral("f%1").arg(i)), "x");
    struct {
        const char *name;
        int entries;
        qint64 bytes;
    } const rows[] = {{"entries", 49, 1 << 20}, {"bytes", 1000, 2000}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TSftpClientSettings settings;
        settings.maxListingEntries = row.entries;
        settings.maxListingBytes = row.bytes;
        ASSERT_TRUE(IsOk(startServer({}, settings)));
        TSftpListing listing;
        EXPECT_EQ(m_client->list(root(), listing).kind, TSftpErrorKind::Protocol);
        QString resolved;
        EXPECT_TRUE(IsOk(m_client->realPath(root(), resolved)));
        m_client.reset();
        m_peer.stop();
    }
}

} // namespace
