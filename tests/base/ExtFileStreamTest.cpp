/*
 * Checks the two ways in which TExtFileStream reports errors. The constructor throws an exception
 * with the errno value and the full file name, whereas Read, Write and Close return a code, 0 for
 * success, and Read and Write pass the byte count back through a reference. One file is created,
 * closed and then reopened in other modes to show what each mode permits.
 */
#include "base/ExtFileStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

// Handlers for EInOutError thus catch stream errors too, and copy errors through the next
// relation.
static_assert(std::is_base_of_v<EInOutError, EExtFileStreamError>);
static_assert(std::is_base_of_v<EExtFileStreamError, ECopyError>);

TEST(ExtFileStream, OpenFailuresRaiseWithTheExpandedNameAndErrno)
{
    QTemporaryDir dir;
    struct Case {
        QString name;
        quint16 mode;
        int code;
        QString message;
    };
    const QString missing = dir.filePath(u"missing/file"_s);
    // The mode decides between "open" and "create" in the message. A relative name is shown
    // absolute and cleaned, without its "./". The folder gives EISDIR for writing, but EINVAL with
    // the mode value 3.
    const Case cases[] = {
        {missing, TExtFileStream::fmOpenRead, ENOENT,
         u"Cannot open file \""_s + missing + u"\". No such file or directory"_s},
        {missing, TExtFileStream::fmCreate, ENOENT,
         u"Cannot create file \""_s + missing + u"\". No such file or directory"_s},
        {u"no/such/./file"_s, TExtFileStream::fmOpenReadWrite, ENOENT,
         u"Cannot open file \""_s + QDir::currentPath() + u"/no/such/file\". No such file or directory"_s},
        {dir.path(), TExtFileStream::fmOpenWrite, EISDIR,
         u"Cannot open file \""_s + dir.path() + u"\". Is a directory"_s},
        {dir.path(), 0x0003, EINVAL, u"Cannot open file \""_s + dir.path() + u"\". Invalid argument"_s},
    };
    for (const Case &c : cases) {
        try {
            TExtFileStream stream(c.name, c.mode);
            // Reached only if the constructor did not throw. It records a failure without ending
            // the test, so the other cases still run.
            ADD_FAILURE() << "opened " << c.name.toStdString();
        } catch (const EExtFileStreamError &e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << c.name.toStdString();
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(ExtFileStream, ReadAndWriteReturnCodesInsteadOfRaising)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"data"_s);
    {
        // The block closes this file before it is created anew. Its 26 bytes outnumber the 5
        // written later, so missing truncation would show.
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer");
    }
    TExtFileStream created(name, TExtFileStream::fmCreate);
    EXPECT_EQ(created.FileName(), name);
    EXPECT_EQ(created.Size(), 0) << "creating truncates";
    qint64 count = 0;
    EXPECT_EQ(created.Write("hello", 5, count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(created.Close(), 0);

    TExtFileStream reader(name, TExtFileStream::fmOpenRead | TExtFileStream::fmShareDenyNone);
    char buffer[16] = {};
    // Sixteen bytes are asked for and five arrive, still with code 0. The end of the file shows as
    // count 0, not as an error.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(QByteArray(buffer, int(count)), "hello") << "a short count only at the end";
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(count, 0);
    // A failed call sets the count to -1, which keeps it apart from the 0 at the end of the file.
    EXPECT_EQ(reader.Write("x", 1, count), EBADF);
    EXPECT_EQ(count, -1);
    // Seek returns the new position, and reading from offset 1 gives the remaining four bytes.
    EXPECT_EQ(reader.Seek(1, SEEK_SET), 1);
    EXPECT_EQ(reader.Read(buffer, 4, count), 0);
    EXPECT_EQ(QByteArray(buffer, int(count)), "ello");

    TExtFileStream writer(name, TExtFileStream::fmOpenWrite);
    EXPECT_EQ(writer.Read(buffer, 1, count), EBADF);
    EXPECT_EQ(count, -1);
}
