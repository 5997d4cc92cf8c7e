/*
 * Runs ProcessHtmlTemplate on real files in a temporary folder and compares the results byte for
 * byte. A template holds a "#var" comment block of "name = value" lines; the line for the released
 * project gets the new version, and the text after the block becomes the page, with each [%name]
 * filled in. The updated template is written beside the original as ".tmp" and takes its place
 * only in a real run. A template that cannot be used gives an empty path and a reported error,
 * whereas a failed write throws.
 */
#include "engine/HtmlTemplate.h"

#include "base/InOutError.h"
#include "platform/CodePage.h"
#include "testsupport/RecordingHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// The marker text keeps a file that was never written from passing as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this function; the calling test runs on and is marked as failed.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Each entry gets a line end, the last included, so a closing empty entry adds a blank line.
QString withCrLf(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

// The encoder writes no byte order mark of its own, so the caller's mark is put in front. None of
// the marks used holds a zero byte, which would end the C string early.
QByteArray encoded(const char *bom, QStringConverter::Encoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    return QByteArray(bom) + QByteArray(encoder.encode(text));
}

class HtmlTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        release = {u"MyProj"_s, u"4.7"_s, root + u"/Setup-4.7.exe"_s, u"d41d8cd98f00b204e9800998ecf8427e"_s,
                   QString(64, u'a')};
        // This file is why the expected folder listings below include the setup.
        writeAll(release.setupFile, QByteArray(1500, 's'));
        templateFile = root + u"/download.htt"_s;
        pageFile = root + u"/download.html"_s;
    }

    QString process(bool copyFiles, const QString &file = {})
    {
        return ProcessHtmlTemplate(reporter, file.isEmpty() ? templateFile : file, release, copyFiles);
    }

    // Shows leftovers such as a ".tmp" file. Sorting goes by character code, so "Setup" comes
    // before "download".
    QStringList files() const { return QDir(root).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString root;
    THtmlRelease release;
    QString templateFile;
    QString pageFile;
    // Must be declared before the reporter, which is built on it: members are initialised in the
    // order of declaration.
    test::RecordingHost host;
    TRunReporter reporter{host, false};
};

// The template's own text survives byte for byte; only the values change.
TEST_F(HtmlTemplateTest, EveryEncodingIsKeptWithItsByteOrderMark)
{
    // Only the MyProj line may change. The other variable, the remarks after "//" and the text
    // outside the block must survive, and the last character needs a surrogate pair in UTF-16.
    const QStringList source{u"Größe – 价格 header"_s, u"<!-- #var"_s, u"MyProj-vers = 1.0   //current"_s,
                             u"other-vers = 2.1   // ẞtays"_s, u"-->"_s,
                             u"<p>Größe [%MyProj-vers] – [%other-vers] 价格 \U0001F680</p>"_s, u""_s};
    QStringList updated = source;
    updated[2] = u"MyProj-vers = 4.7   //current"_s;
    // The page starts after the line with "-->", so neither the header nor the block appears in
    // it.
    const QString page = withCrLf({u"<p>Größe 4.7 – 2.1 价格 \U0001F680</p>"_s, u""_s});

    struct Encoding {
        const char *what;
        const char *bom;
        QStringConverter::Encoding encoding;
    };
    // The last entry has no mark, and such a template is read in the system's code page.
    const Encoding encodings[] = {
        {"UTF-8", "\xEF\xBB\xBF", QStringConverter::Utf8},
        {"UTF-16 LE", "\xFF\xFE", QStringConverter::Utf16LE},
        {"UTF-16 BE", "\xFE\xFF", QStringConverter::Utf16BE},
        {"system code page", "", QStringConverter::Utf8},
    };
    for (const Encoding &e : encodings) {
        if (e.bom[0] == 0 && !platform::systemCodeSetIsUtf8())
            continue; // the text above needs a Unicode code page
        writeAll(templateFile, encoded(e.bom, e.encoding, withCrLf(source)));
        EXPECT_EQ(process(true), pageFile) << e.what;
        EXPECT_EQ(readAll(pageFile), encoded(e.bom, e.encoding, page)) << e.what;
        EXPECT_EQ(readAll(templateFile), encoded(e.bom, e.encoding, withCrLf(updated))) << e.what;
    }
}

TEST_F(HtmlTemplateTest, EveryLineEndsInCrLf)
{
    // Mixes all three line ends. "\r\n" counts as one, but "\n\r" as two, which gives the blank
    // line after "[%x]". The last line has no end and gains one.
    writeAll(templateFile, "head\n<!-- #var\nx = 1\r-->\r\n\n[%x]\n\rlast");
    process(false);
    // The value line is written anew with three spaces after the value, even where no remark
    // follows.
    EXPECT_EQ(readAll(templateFile + u".tmp"_s),
              QByteArray("head\r\n<!-- #var\r\nx = 1   \r\n-->\r\n\r\n[%x]\r\n\r\nlast\r\n"));
    EXPECT_EQ(readAll(pageFile), QByteArray("\r\n1\r\n\r\nlast\r\n"));
}

TEST_F(HtmlTemplateTest, SimulationLeavesTheUpdatedTemplateBeside)
{
    const QByteArray original = "<!-- #var\r\nMyProj-vers = 1.0\r\n-->\r\n[%MyProj-vers]\r\n";
    writeAll(templateFile, original);
    // The older page is longer, so a rewrite that did not truncate it would leave its tail behind
    // the new text.
    writeAll(pageFile, "an older page that is longer than the new one");

    // A simulation still writes the page and returns its path; only the original template stays
    // untouched.
    EXPECT_EQ(process(false), pageFile);
    EXPECT_EQ(readAll(templateFile), original);
    EXPECT_EQ(readAll(templateFile + u".tmp"_s),
              QByteArray("<!-- #var\r\nMyProj-vers = 4.7   \r\n-->\r\n[%MyProj-vers]\r\n"));
    EXPECT_EQ(readAll(pageFile), QByteArray("4.7\r\n"));
    EXPECT_EQ(host.events, QStringList{u"action: Processing HTML page: download.html"_s});
    EXPECT_FALSE(reporter.errorReported());
}

TEST_F(HtmlTemplateTest, RealRunReplacesTheTemplate)
{
    writeAll(templateFile, "<!-- #var\r\nMyProj-vers = 1.0\r\n-->\r\n[%MyProj-vers]\r\n");
    // Group read access without access for others is unlikely to be a new file's default, so the
    // check at the end shows that the replacement took over the old file's permissions.
    ASSERT_TRUE(QFile::setPermissions(templateFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back instead of compared with the flags set above, because Qt also reports the current
    // user's rights.
    const QFile::Permissions permissions = QFile::permissions(templateFile);

    EXPECT_EQ(process(true), pageFile);
    EXPECT_EQ(readAll(templateFile), QByteArray("<!-- #var\r\nMyProj-vers = 4.7   \r\n-->\r\n[%MyProj-vers]\r\n"));
    EXPECT_EQ(readAll(pageFile), QByteArray("4.7\r\n"));
    // No ".tmp" file may remain after a real run.
    EXPECT_EQ(files(), (QStringList{u"Setup-4.7.exe"_s, u"download.html"_s, u"download.htt"_s}));
    EXPECT_EQ(QFile::permissions(templateFile), permissions);
}

TEST_F(HtmlTemplateTest, TemplateWithoutBlockGivesAnEmptyPage)
{
    // "<p>" and a line end in big-endian UTF-16. The _ba suffix keeps the zero bytes, at which a
    // plain C string would end. Without a block there is no page text, so only the mark is
    // written.
    const QByteArray original = "\xFE\xFF\0<\0p\0>\0\r\0\n"_ba;
    writeAll(templateFile, original);
    EXPECT_EQ(process(true), pageFile);
    EXPECT_EQ(readAll(pageFile), QByteArray("\xFE\xFF"));
    EXPECT_EQ(readAll(templateFile), original);
}

TEST_F(HtmlTemplateTest, MissingTemplateWritesNothing)
{
    const QString missing = root + u"/none.htt"_s;
    EXPECT_EQ(process(true, missing), QString());
    EXPECT_EQ(host.events, (QStringList{u"action: Processing HTML page: none.html"_s,
                                        u"status: ==> File not found: "_s + missing}));
    EXPECT_EQ(files(), QStringList{u"Setup-4.7.exe"_s});
    EXPECT_TRUE(reporter.errorReported()) << "a page that cannot be made fails the run";
}

// Writing such a template's page would overwrite the template.
TEST_F(HtmlTemplateTest, TemplateNamedHtmlIsRefused)
{
    const QByteArray original = "<!-- #var\r\nMyProj-vers = 1.0\r\n-->\r\n[%MyProj-vers]\r\n";
    writeAll(pageFile, original);
    // The page takes the template's name with the extension html, which here is the template
    // itself.
    EXPECT_EQ(process(true, pageFile), QString());
    EXPECT_EQ(host.events, (QStringList{u"action: Processing HTML page: download.html"_s,
                                        u"status: ==> The page would overwrite its template: "_s + pageFile}));
    EXPECT_EQ(readAll(pageFile), original);
    EXPECT_EQ(files(), (QStringList{u"Setup-4.7.exe"_s, u"download.html"_s}));
    EXPECT_TRUE(reporter.errorReported());
}

// Reading such bytes replaces them, so rewriting the template would destroy
// what the author wrote.
TEST_F(HtmlTemplateTest, BytesThatAreNotTextInTheirEncodingAreLeftAlone)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        bool needsUtf8System;
    };
    // F6 and DF are "ö" and "ß" in Latin-1 but no valid UTF-8. The literal is split before "e"
    // because the hex escape would otherwise swallow that letter. In the UTF-16 case five bytes
    // follow the mark: two characters and half of a third.
    const Case cases[] = {
        {"Latin-1 after a UTF-8 mark", "\xEF\xBB\xBF<!-- #var\r\nname = Gr\xF6\xDF" "e\r\n", false},
        {"an odd byte after a UTF-16 mark", "\xFF\xFE<\0!\0-"_ba, false},
        {"Latin-1 on a UTF-8 system", "<!-- #var\r\nname = Gr\xF6\xDF" "e\r\n", true},
    };
    for (const Case &c : cases) {
        if (c.needsUtf8System && !platform::systemCodeSetIsUtf8())
            continue;
        // The host is shared by all cases, so without clearing, index 1 below would still show the
        // first case's message.
        host.events.clear();
        writeAll(templateFile, c.bytes);
        EXPECT_EQ(process(true), QString()) << c.what;
        EXPECT_EQ(readAll(templateFile), c.bytes) << c.what;
        EXPECT_EQ(files(), (QStringList{u"Setup-4.7.exe"_s, u"download.htt"_s})) << c.what;
        EXPECT_EQ(host.events.value(1), u"status: ==> Not a text in its encoding, left unchanged: "_s + templateFile)
            << c.what;
    }
    EXPECT_TRUE(reporter.errorReported());
}

TEST_F(HtmlTemplateTest, WriteFailureRaisesAndKeepsTheTemplate)
{
    const QByteArray original = "<!-- #var\r\nMyProj-vers = 1.0\r\n-->\r\n";
    writeAll(templateFile, original);
    // A folder that is not empty takes the temporary file's name, so that file can neither be
    // opened for writing nor be made room for by removing an empty folder.
    ASSERT_TRUE(QDir(root).mkpath(u"download.htt.tmp/occupied"_s));
    EXPECT_THROW(process(true), EInOutError);
    // The new text goes to the temporary file first, so a failure there leaves the original as it
    // was.
    EXPECT_EQ(readAll(templateFile), original);
}

} // namespace
