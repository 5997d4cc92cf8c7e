#include "tasks/IniFile.h"

#include "base/ErrorCodes.h"
#include "base/FileWriting.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

const QString kUnicodeSection = u"Unicode"_s;

// Names compare without regard to case. A folded name is the key of an
// index; folding takes each character on its own and keeps the length, as
// QString::compare(Qt::CaseInsensitive) compares, so a name found through an
// index and one found by comparing are the same.
QString foldedName(const QString &name)
{
    return name.toCaseFolded();
}

// Positions are recomputed from scratch, since an erase shifts the elements behind it. Two items
// with the same folded name would leave only the later one reachable; the callers add a name only
// after a lookup has missed.
template<typename Item, typename NameOf>
void rebuildIndex(QHash<QString, qsizetype> &index, const std::vector<Item> &items, NameOf nameOf)
{
    index.clear();
    index.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        index.insert(foldedName(nameOf(items[i])), qsizetype(i));
}

// An existing file keeps the mode its owner gave it. A link at the name is
// replaced by a new file, which is private like any new one: the mode of
// what the link names says nothing about the task.
mode_t modeForSave(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return S_IRUSR | S_IWUSR;
}

} // namespace

QString DecodeIniBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    return platform::decodeSystem(bytes);
}

TIniLine ParseIniLine(QStringView raw)
{
    const QStringView line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';'))
        return {};
    if (line.startsWith(u'[') && line.endsWith(u']'))
        return {TIniLine::Section, line.sliced(1, line.size() - 2).trimmed(), {}};
    const qsizetype eq = line.indexOf(u'=');
    const QStringView key = eq < 0 ? QStringView() : line.first(eq).trimmed();
    if (key.isEmpty())
        return {TIniLine::Stray, {}, {}};
    return {TIniLine::Entry, key, line.sliced(eq + 1).trimmed()};
}

TIniFile TIniFile::fromBytes(const QByteArray &bytes)
{
    return fromText(DecodeIniBytes(bytes));
}

TIniFile TIniFile::fromText(const QString &text)
{
    TIniFile ini;
    Section *current = nullptr;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        const TIniLine line = ParseIniLine(raw);
        if (line.kind == TIniLine::Section) {
            current = &ini.sectionForWrite(line.name.toString());
            continue;
        }
        if (!current || line.kind != TIniLine::Entry)
            continue;
        const QString key = line.name.toString();
        // A repeated key keeps its first value, as lookups find the first.
        if (current->position(key) < 0)
            current->append(key).value = line.value.toString();
    }
    return ini;
}

std::optional<QString> ReadIniText(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return DecodeIniBytes(bytes);
}

std::optional<TIniFile> TIniFile::load(const QString &path, QString *error)
{
    const std::optional<QString> text = ReadIniText(path, error);
    if (!text)
        return std::nullopt;
    return fromText(*text);
}

QString TIniFile::toText() const
{
    QString text;
    auto writeSection = [&text](const Section &s) {
        text += u'[' + s.name + u"]\r\n"_s;
        for (const Entry &e : s.entries)
            text += e.key + u'=' + e.value + u"\r\n"_s;
        text += u"\r\n"_s;
    };
    // The [Unicode] section tells older readers that the file is UTF-16.
    const Section *unicode = findSection(kUnicodeSection);
    writeSection(unicode ? *unicode : Section{kUnicodeSection, {}, {}});
    // The comparison is by address: it leaves out the very section written above, while the others
    // keep their order.
    for (const Section &s : m_sections)
        if (&s != unicode)
            writeSection(s);
    return text;
}

QByteArray TIniFile::toBytes() const
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(toText());
}

bool TIniFile::save(const QString &path, QString *error) const
{
    // The mode is the temporary's before it gets a name, so that the name
    // never stands for a file with a wider mode, not even for a moment.
    if (const int code = ReplaceFile(path, toBytes(), modeForSave(path))) {
        if (error)
            *error = SysErrorMessage(code);
        return false;
    }
    return true;
}

bool TIniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool TIniFile::valueExists(const QString &section, const QString &key) const
{
    return findEntry(section, key) != nullptr;
}

QStringList TIniFile::sectionNames() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList TIniFile::keyNames(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            names << e.key;
    return names;
}

QString TIniFile::readString(const QString &section, const QString &key,
                             const QString &defaultValue) const
{
    const Entry *e = findEntry(section, key);
    return e ? e->value : defaultValue;
}

// Takes the text apart from the front: an optional sign, an optional base prefix, then digits to
// the end. "-$10" gives -16, while "12 kB" gives nothing.
std::optional<qint32> TIniFile::parseInteger(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text = text.sliced(1);
    } else if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        text = text.sliced(2);
    }
    // The digits are checked here because the conversion below is more lenient, for instance about
    // spaces. A prefix with nothing behind it, such as "$", is refused as well.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [base](QChar c) {
            return base == 16 ? isxdigit(c.unicode()) && c.unicode() < 128 : c.isDigit() && c.unicode() < 128;
        }))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal values are 32-bit patterns: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        // Negation is done unsigned, where it wraps instead of overflowing: "-$80000000" stays the
        // smallest 32-bit value.
        const auto value = qint32(quint32(magnitude));
        return negative ? qint32(0u - quint32(value)) : value;
    }
    const qint64 value = negative ? -qint64(magnitude) : qint64(magnitude);
    // The magnitude needs its own test: 18446744073709551615 becomes -1 as a signed value and
    // would pass the other two. "-2147483648" is accepted, "2147483648" is not.
    if (magnitude > 0x80000000ull || value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return qint32(value);
}

std::optional<qint32> TIniFile::readInteger(const QString &section, const QString &key) const
{
    const Entry *e = findEntry(section, key);
    if (!e)
        return std::nullopt;
    return parseInteger(e->value);
}

// The default also replaces a value that is present but is no number.
qint32 TIniFile::readInteger(const QString &section, const QString &key, qint32 defaultValue) const
{
    return readInteger(section, key).value_or(defaultValue);
}

// Any nonzero number is true. A word such as "true" is no number and gives the default.
bool TIniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    const std::optional<qint32> value = readInteger(section, key);
    return value ? *value != 0 : defaultValue;
}

void TIniFile::addSection(const QString &section)
{
    sectionForWrite(section);
}

void TIniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    sectionForWrite(section).entryForWrite(key).value = value;
}

void TIniFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

void TIniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? u"1"_s : u"0"_s);
}

void TIniFile::eraseSection(const QString &section)
{
    const auto it = m_sectionIndex.constFind(foldedName(section));
    if (it == m_sectionIndex.cend())
        return;
    // The sections behind the erased one move down by one, so their indexed positions are stale
    // until the rebuild.
    m_sections.erase(m_sections.begin() + *it);
    rebuildIndex(m_sectionIndex, m_sections, [](const Section &s) -> const QString & { return s.name; });
}

void TIniFile::deleteKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section))
        s->erase(key);
}

// An empty index means a small section, searched entry by entry. Both ways must agree on which
// names are equal, or a key could vanish when its section grows.
qsizetype TIniFile::Section::position(const QString &key) const
{
    if (keyIndex.isEmpty()) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&key](const Entry &e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
        return it == entries.end() ? -1 : qsizetype(it - entries.begin());
    }
    return keyIndex.value(foldedName(key), -1);
}

const TIniFile::Entry *TIniFile::Section::find(const QString &key) const
{
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries[size_t(at)];
}

// The 15th entry still leaves the section without an index, the 16th builds it over all entries,
// and later ones are added singly. The returned reference holds only until the next append or
// erase in this section.
TIniFile::Entry &TIniFile::Section::append(const QString &key)
{
    entries.push_back({key, {}});
    if (!keyIndex.isEmpty())
        keyIndex.insert(foldedName(key), qsizetype(entries.size() - 1));
    else if (entries.size() >= kIndexedFrom)
        reindex();
    return entries.back();
}

TIniFile::Entry &TIniFile::Section::entryForWrite(const QString &key)
{
    const qsizetype at = position(key);
    return at < 0 ? append(key) : entries[size_t(at)];
}

void TIniFile::Section::erase(const QString &key)
{
    const qsizetype at = position(key);
    if (at < 0)
        return;
    entries.erase(entries.begin() + at);
    // Rebuilding corrects the shifted positions, and drops the index when the section falls from
    // 16 entries to 15.
    reindex();
}

void TIniFile::Section::reindex()
{
    keyIndex.clear();
    if (entries.size() >= kIndexedFrom)
        rebuildIndex(keyIndex, entries, [](const Entry &e) -> const QString & { return e.key; });
}

// Unlike keys, sections are indexed from the first one on.
const TIniFile::Section *TIniFile::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(foldedName(name));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[size_t(*it)];
}

TIniFile::Section *TIniFile::findSection(const QString &name)
{
    // Casting const away is allowed because this overload runs only on a non-const object.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

TIniFile::Section &TIniFile::sectionForWrite(const QString &name)
{
    if (Section *s = findSection(name))
        return *s;
    // The size before the append is the new section's position, so the index entry has to be made
    // first. Adding a further section may invalidate the returned reference.
    m_sectionIndex.insert(foldedName(name), qsizetype(m_sections.size()));
    return m_sections.emplace_back(Section{name, {}, {}});
}

const TIniFile::Entry *TIniFile::findEntry(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s ? s->find(key) : nullptr;
}

} // namespace relayon
