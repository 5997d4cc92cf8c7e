// The German catalogues must keep up with the sources: every text the
// program looks up has to be there, translated, and shaped like the English
// (placeholders, line breaks, the blanks the log's indentation relies on,
// accelerators). The keys come from xgettext over the sources, exactly as
// the `pot` build target extracts them.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cctype>
#include <ostream>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// One message of a .po file, as far as the checks need it.
struct PoEntry {
    QString translation;
    QString where; // first source reference, for the report
    bool fuzzy = false;
};
using PoCatalog = QMap<QString, PoEntry>; // by msgid; the header is left out

// The text of one quoted .po string with its C escapes resolved.
QByteArray unquote(const QByteArray &line)
{
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    QByteArray text;
    for (qsizetype i = first + 1; i < last; ++i) {
        const char c = line[i];
        if (c != '\\' || i + 1 >= last) {
            text += c;
            continue;
        }
        const char e = line[++i];
        switch (e) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'a': text += '\a'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'v': text += '\v'; break;
        case 'x': {
            qsizetype end = i + 1;
            while (end < last && end < i + 3 && std::isxdigit(static_cast<unsigned char>(line[end])))
                ++end;
            text += char(line.sliced(i + 1, end - i - 1).toInt(nullptr, 16));
            i = end - 1;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                qsizetype end = i;
                while (end < last && end < i + 3 && line[end] >= '0' && line[end] <= '7')
                    ++end;
                text += char(line.sliced(i, end - i).toInt(nullptr, 8));
                i = end - 1;
            } else {
                text += e; // \" \\ \' \?
            }
        }
    }
    return text;
}

// Reads the messages of a .po or .pot text: comments, flags, msgctxt, msgid
// and msgstr with their continuation lines. Obsolete (#~) entries are not
// messages. Of plural forms the first stands for the entry.
class PoReader {
public:
    PoCatalog read(const QByteArray &content)
    {
        for (const QByteArray &raw : content.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                flush();
            else if (line.startsWith("#~"))
                obsolete();
            else if (line.startsWith('#'))
                comment(line);
            else if (line.startsWith('"'))
                *m_field += unquote(line);
            else
                keyword(line);
        }
        flush();
        return m_catalog;
    }

private:
    // Nothing of an obsolete entry, not even its flags, may stick to the next.
    void obsolete()
    {
        flush();
        discard();
    }

    void comment(const QByteArray &line)
    {
        flush();
        if (line.startsWith("#,") && line.contains("fuzzy"))
            m_fuzzy = true;
        else if (line.startsWith("#:") && m_where.isEmpty())
            m_where = QString::fromUtf8(line.mid(2).trimmed().split(' ').constFirst());
    }

    void keyword(const QByteArray &line)
    {
        if (line.startsWith("msgctxt") || line.startsWith("msgid ")) {
            flush();
            m_field = line.startsWith("msgctxt") ? &m_context : &m_id;
        } else if (line.startsWith("msgid_plural")) {
            m_field = &m_ignored;
        } else if (line.startsWith("msgstr ") || line.startsWith("msgstr[0]")) {
            m_field = &m_str;
            m_hasStr = true;
        } else {
            m_field = &m_ignored; // later plural forms
        }
        m_ignored.clear();
        *m_field = unquote(line);
    }

    // An entry ends where the next one's comments or keywords start.
    void flush()
    {
        if (m_hasStr && !m_id.isEmpty()) {
            const QByteArray key = m_context.isEmpty() ? m_id : m_context + '\x04' + m_id;
            m_catalog.insert(QString::fromUtf8(key), {QString::fromUtf8(m_str), m_where, m_fuzzy});
        }
        if (m_hasStr)
            discard();
    }

    void discard()
    {
        m_context.clear();
        m_id.clear();
        m_str.clear();
        m_where.clear();
        m_fuzzy = false;
        m_hasStr = false;
        m_field = &m_ignored;
    }

    PoCatalog m_catalog;
    QByteArray m_context, m_id, m_str, m_ignored;
    QByteArray *m_field = &m_ignored;
    QString m_where;
    bool m_fuzzy = false;
    bool m_hasStr = false;
};

PoCatalog ReadPo(const QByteArray &content)
{
    return PoReader().read(content);
}

QStringList Placeholders(const QString &text)
{
    static const QRegularExpression conversion(
        u"%(?:%|[-+ #0]*\\d*(?:\\.\\d+)?(?:hh|h|ll|l|j|z|t|L)?[diouxXeEfFgGcsp])"_s);
    QStringList found;
    for (const QRegularExpressionMatch &m : conversion.globalMatch(text))
        found << m.captured();
    return found;
}

qsizetype LeadingBlanks(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == u' ')
        ++n;
    return n;
}

qsizetype TrailingBlanks(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == u' ')
        ++n;
    return n;
}

// Why a translation does not fit where the program puts its English text;
// empty when it does.
QString ShapeMismatch(const QString &english, const QString &translation)
{
    if (Placeholders(english) != Placeholders(translation))
        return u"placeholders differ (%1 / %2)"_s.arg(Placeholders(english).join(u' '),
                                                       Placeholders(translation).join(u' '));
    if (english.count(u'\n') != translation.count(u'\n') || english.count(u'\r') != translation.count(u'\r'))
        return u"line breaks differ"_s;
    if (LeadingBlanks(english) != LeadingBlanks(translation) || TrailingBlanks(english) != TrailingBlanks(translation))
        return u"leading or trailing blanks differ"_s;
    if (english.count(u'&') != translation.count(u'&'))
        return u"accelerators differ"_s;
    return {};
}

QString Quoted(const QString &text)
{
    QString shown = text;
    shown.replace(u"\r"_s, u"\\r"_s).replace(u"\n"_s, u"\\n"_s);
    return u'"' + shown + u'"';
}

// Every fault of `catalogue` for the keys of `keys`, one line each.
QStringList CatalogueProblems(const PoCatalog &keys, const PoCatalog &catalogue)
{
    QStringList problems;
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        const auto found = catalogue.constFind(key.key());
        QString problem;
        if (found == catalogue.cend())
            problem = u"missing"_s;
        else if (found->translation.isEmpty())
            problem = u"untranslated"_s;
        else if (found->fuzzy)
            problem = u"fuzzy"_s;
        else
            problem = ShapeMismatch(key.key(), found->translation);
        if (!problem.isEmpty())
            problems << key->where + u": "_s + problem + u": "_s + Quoted(key.key());
    }
    return problems;
}

QString ProjectDir()
{
    return QDir::cleanPath(QString::fromUtf8(RELAYON_TESTS_DIR) + u"/.."_s);
}

struct Domain {
    const char *name;
    QStringList keywords;
};

void PrintTo(const Domain &domain, std::ostream *out)
{
    *out << domain.name;
}

const Domain kDomains[] = {
    {"relayon", {u"tx"_s, u"txn"_s}},
    {"dialogs", {u"txd"_s, u"txdn"_s}},
};

// Relative to the project, as the templates name them.
QStringList SourceFiles()
{
    const QDir project(ProjectDir());
    QStringList files;
    QDirIterator it(ProjectDir() + u"/src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << project.relativeFilePath(it.next());
    files.sort();
    return files;
}

// The keys of `domain` in the sources, as xgettext sees them; the same
// options as the `pot` target, so that the test and the templates agree.
PoCatalog ExtractKeys(const Domain &domain, QString &error)
{
    const QString xgettext = QStandardPaths::findExecutable(u"xgettext"_s);
    if (xgettext.isEmpty()) {
        error = u"xgettext is not installed (package gettext)"_s;
        return {};
    }
    QStringList arguments{u"--language=C++"_s, u"--from-code=UTF-8"_s, u"--no-wrap"_s, u"-k"_s};
    for (const QString &keyword : domain.keywords)
        arguments << u"--keyword="_s + keyword;
    arguments << u"-o"_s << u"-"_s << SourceFiles();
    QProcess process;
    process.setWorkingDirectory(ProjectDir());
    process.start(xgettext, arguments);
    const bool finished = process.waitForFinished(120000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = u"xgettext failed: "_s + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return ReadPo(process.readAllStandardOutput());
}

class SourceKeysTest : public ::testing::TestWithParam<Domain> {};

TEST_P(SourceKeysTest, EveryKeyIsTranslatedInTheGermanCatalogue)
{
    const Domain &domain = GetParam();
    QString error;
    const PoCatalog keys = ExtractKeys(domain, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // An extraction that finds almost nothing checks nothing.
    ASSERT_GT(keys.size(), 50) << "xgettext found too few keys in " << SourceFiles().size() << " files";

    const QString poPath = ProjectDir() + u"/locale/de/"_s + QString::fromLatin1(domain.name) + u".po"_s;
    QFile po(poPath);
    ASSERT_TRUE(po.open(QIODevice::ReadOnly)) << poPath.toStdString();
    const QStringList problems = CatalogueProblems(keys, ReadPo(po.readAll()));
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problem(s) in " << poPath.toStdString() << ":\n"
                                    << problems.join(u'\n').toStdString()
                                    << "\nRe-extract with the target pot, msgmerge the .po and translate.";
}

INSTANTIATE_TEST_SUITE_P(Domains, SourceKeysTest, ::testing::ValuesIn(kDomains),
                         [](const ::testing::TestParamInfo<Domain> &param) { return std::string(param.param.name); });

// The checker itself: each fault a catalogue can have is reported, and
// .po syntax (continuation lines, escapes, flags, obsolete entries) is read
// as gettext reads it.
TEST(CatalogueCheckTest, ReportsEveryKindOfFault)
{
    const PoCatalog keys = ReadPo(R"po(
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

#: src/a.cpp:1
msgid "Copy files"
msgstr ""

#: src/a.cpp:2
msgid "Gone"
msgstr ""

#: src/a.cpp:3
msgid "Empty"
msgstr ""

#: src/a.cpp:4
msgid "Unsure"
msgstr ""

#: src/a.cpp:5
msgid "%u of %s"
msgstr ""

#: src/a.cpp:6
msgid "  Setup file: %s"
msgstr ""

#: src/a.cpp:7
msgid "Line one\r\nline two"
msgstr ""

#: src/a.cpp:8
msgid "&Open"
msgstr ""

#: src/a.cpp:9
msgid ""
"Multi "
"line \"quoted\"\n"
msgstr ""

#: src/a.cpp:10
msgid "Tab\there \303\244 \xc3\xb6"
msgstr ""
)po");
    ASSERT_EQ(keys.size(), 10);
    EXPECT_TRUE(keys.contains(u"Multi line \"quoted\"\n"_s));
    EXPECT_TRUE(keys.contains(u"Tab\there ä ö"_s));

    const PoCatalog german = ReadPo(R"po(
# translator's comment
msgid ""
msgstr ""
"Language: de\n"

msgid "Copy files"
msgstr "Dateien kopieren"

msgid "Empty"
msgstr ""

#, fuzzy
msgid "Unsure"
msgstr "Unsicher"

#, c-format
msgid "%u of %s"
msgstr "%s von %u"

#, c-format
msgid "  Setup file: %s"
msgstr "Setup-Datei: %s"

msgid "Line one\r\nline two"
msgstr "Zeile eins\nZeile zwei"

msgid "&Open"
msgstr "Öffnen"

msgid ""
"Multi "
"line \"quoted\"\n"
msgstr ""
"Mehr"
"zeilig \"zitiert\"\n"

msgid "Tab\there \303\244 \xc3\xb6"
msgstr "Tab\thier ä ö"

#~ msgid "Gone"
#~ msgstr "Weg"
)po");
    EXPECT_EQ(german.value(u"Multi line \"quoted\"\n"_s).translation, u"Mehrzeilig \"zitiert\"\n"_s);
    EXPECT_FALSE(german.contains(u"Gone"_s));

    const QStringList expected{
        uR"(src/a.cpp:6: leading or trailing blanks differ: "  Setup file: %s")"_s,
        uR"(src/a.cpp:5: placeholders differ (%u %s / %s %u): "%u of %s")"_s,
        uR"(src/a.cpp:8: accelerators differ: "&Open")"_s,
        uR"(src/a.cpp:3: untranslated: "Empty")"_s,
        uR"(src/a.cpp:2: missing: "Gone")"_s,
        uR"(src/a.cpp:7: line breaks differ: "Line one\r\nline two")"_s,
        uR"(src/a.cpp:4: fuzzy: "Unsure")"_s,
    };
    EXPECT_EQ(CatalogueProblems(keys, german), expected);
}

TEST(CatalogueCheckTest, PlaceholdersAreComparedInOrderAndType)
{
    struct Case {
        const char16_t *english;
        const char16_t *translation;
        bool fits;
    };
    const Case cases[] = {
        {u"Unknown error code ($%.8x)", u"Unbekannter Fehlercode ($%.8x)", true},
        {u"Unknown error code ($%.8x)", u"Unbekannter Fehlercode ($%x)", false},
        {u"%u directories with %u files", u"%u Verzeichnisse mit %u Dateien", true},
        {u"Error copying: %s to %s", u"Fehler beim Kopieren: %s nach %s", true},
        {u"%u file(s) copied", u"%d Datei(en) kopiert", false},
        {u"Value %s", u"Wert", false},
        {u"100%% done", u"100%% fertig", true},
        {u"100%% done", u"100% fertig", false},
    };
    for (const Case &c : cases) {
        const QString english = QString::fromUtf16(c.english);
        EXPECT_EQ(ShapeMismatch(english, QString::fromUtf16(c.translation)).isEmpty(), c.fits)
            << english.toStdString();
    }
}

} // namespace
} // namespace relayon
