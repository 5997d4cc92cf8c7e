#include "platform/Translate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// The build compiles the catalogues to "locale" beside the program.
QString BuiltCatalogDir()
{
    return QFileInfo(QString::fromUtf8(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
}

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(BuiltCatalogDir() + u"/de/LC_MESSAGES/relayon.mo"_s))
            << "no compiled catalogue in " << BuiltCatalogDir().toStdString() << " (build target relayon_catalogs)";
    }
    // Later tests of this program expect the English texts.
    void TearDown() override { ActivateLanguage(u"en"_s, BuiltCatalogDir()); }
};

TEST_F(LanguageTest, GermanAndBackToEnglish)
{
    const QByteArray languageBefore = qgetenv("LANGUAGE");
    const std::string systemTextBefore = std::strerror(ECONNREFUSED);
    ActivateLanguage(u"de"_s, BuiltCatalogDir());
    EXPECT_EQ(ActiveLanguage(), u"de"_s);
    EXPECT_EQ(tx("Copy files"), u"Dateien kopieren"_s);
    EXPECT_EQ(txd("Cancel"), u"Abbrechen"_s);
    // Each domain has its own texts: a dialog text is no program text.
    EXPECT_EQ(txd("Character table"), u"Zeichentabelle"_s);
    EXPECT_EQ(tx("Character table"), u"Character table"_s);
    // A key no catalogue knows stays as it is.
    EXPECT_EQ(tx("No such text in any catalogue"), u"No such text in any catalogue"_s);

    ActivateLanguage(u"en"_s, BuiltCatalogDir());
    EXPECT_EQ(ActiveLanguage(), u"en"_s);
    EXPECT_EQ(tx("Copy files"), u"Copy files"_s);
    EXPECT_EQ(txd("Cancel"), u"Cancel"_s);
    // The system's own messages come back too.
    EXPECT_EQ(qgetenv("LANGUAGE"), languageBefore);
    EXPECT_EQ(std::strerror(ECONNREFUSED), systemTextBefore);
}

TEST_F(LanguageTest, CodeAndCatalogueDecideTheLanguage)
{
    struct Case {
        const char16_t *code;
        bool catalogueExists;
        const char16_t *expected;
    };
    const Case cases[] = {
        {u"de", true, u"Dateien kopieren"},
        {u"DE_de.UTF-8", true, u"Dateien kopieren"},
        {u"en", true, u"Copy files"},
        {u"", true, u"Copy files"},
        {u"xx", true, u"Copy files"},
        {u"de", false, u"Copy files"},
    };
    for (const Case &c : cases) {
        // Start from German, so that falling back really switches back.
        ActivateLanguage(u"de"_s, BuiltCatalogDir());
        const QString code = QString::fromUtf16(c.code);
        ActivateLanguage(code, c.catalogueExists ? BuiltCatalogDir() : BuiltCatalogDir() + u"/missing"_s);
        EXPECT_EQ(tx("Copy files"), QString::fromUtf16(c.expected)) << "language \"" << code.toStdString() << '"';
    }
}

// A program installed under any prefix, or unpacked from the package, keeps
// its catalogues in ../share/locale; the build tree keeps them beside it.
TEST(CatalogDirTest, InstalledBesidePrefixThenCompiledInThenBuildTree)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString programDir = root.filePath(u"prefix/bin"_s);
    const QString relative = root.filePath(u"prefix/share/locale"_s);
    const QString compiledIn = root.filePath(u"usr/share/locale"_s);
    const QString buildTree = programDir + u"/locale"_s;
    const auto addCatalogue = [](const QString &dir, const QString &file) {
        ASSERT_TRUE(QDir().mkpath(dir + u"/de/LC_MESSAGES"_s));
        QFile mo(dir + u"/de/LC_MESSAGES/"_s + file);
        ASSERT_TRUE(mo.open(QIODevice::WriteOnly));
    };
    ASSERT_TRUE(QDir().mkpath(programDir));

    // Each step adds a place that wins over the ones before it. Another
    // program's catalogue in a shared locale folder does not count.
    EXPECT_EQ(FindCatalogDir(programDir, compiledIn), buildTree) << "nothing anywhere";
    addCatalogue(compiledIn, u"other.mo"_s);
    addCatalogue(relative, u"other.mo"_s);
    addCatalogue(buildTree, u"relayon.mo"_s);
    EXPECT_EQ(FindCatalogDir(programDir, compiledIn), buildTree) << "only the build tree";
    addCatalogue(compiledIn, u"relayon.mo"_s);
    EXPECT_EQ(FindCatalogDir(programDir, compiledIn), compiledIn) << "compiled-in folder";
    addCatalogue(relative, u"relayon.mo"_s);
    EXPECT_EQ(FindCatalogDir(programDir, compiledIn), relative) << "beside the prefix";
}

} // namespace
} // namespace relayon
