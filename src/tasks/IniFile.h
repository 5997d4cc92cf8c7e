#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace relayon {

// One line of an INI file as the reader takes it. The views point into the
// line that was given.
struct TIniLine {
    enum Kind {
        Ignored, // empty, or a comment (";")
        Section, // "[name]"
        Entry,   // "key=value"
        Stray,   // anything else: read as nothing
    };
    Kind kind = Ignored;
    QStringView name; // the section's name or the key, trimmed
    QStringView value; // the entry's value, trimmed
};

// The one rule by which lines are read, shared by the reader and the task
// file check, so that the check sees what a load sees.
TIniLine ParseIniLine(QStringView raw);

// The text of an INI file's bytes: a UTF-8, UTF-16 LE or UTF-16 BE byte
// order mark says the encoding; without one the bytes are in the system's
// code page.
QString DecodeIniBytes(const QByteArray &bytes);

// The decoded text of the INI file at `path`; empty with `error` set when
// it cannot be read.
std::optional<QString> ReadIniText(const QString &path, QString *error = nullptr);

// An INI image held in memory, for task files and the settings file.
// Section and key names compare without regard to case; the order of
// sections and keys is kept, so a file is written back in the order it was
// built. Written files are UTF-16 little-endian with a byte order mark, CR LF
// line ends, an empty [Unicode] section first and an empty line after every
// section.
class TIniFile {
public:
    TIniFile() = default;

    // Reading detects a UTF-8, UTF-16 LE or UTF-16 BE byte order mark;
    // without one the bytes are in the system's code page.
    static TIniFile fromBytes(const QByteArray &bytes);
    static TIniFile fromText(const QString &text);

    // An empty optional with `error` set when the file cannot be read.
    static std::optional<TIniFile> load(const QString &path, QString *error = nullptr);

    QByteArray toBytes() const;
    QString toText() const;

    // Writes a temporary file beside `path` and renames it over `path`, so a
    // failed write leaves the old file untouched. The files hold enciphered
    // passwords and the cipher key: a new file is readable by its owner
    // alone, an existing one keeps its mode.
    bool save(const QString &path, QString *error = nullptr) const;

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = {}) const;
    // Decimal, or hexadecimal with a "0x" or "$" prefix; anything else,
    // including a number outside 32 bits, counts as absent.
    std::optional<qint32> readInteger(const QString &section, const QString &key) const;
    qint32 readInteger(const QString &section, const QString &key, qint32 defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    void addSection(const QString &section);
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, qint32 value);
    void writeBool(const QString &section, const QString &key, bool value);
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    static std::optional<qint32> parseInteger(QStringView text);

private:
    // Names are looked up by their case-folded form; the vectors keep the
    // order for writing, the indexes hold positions in them.
    using TNameIndex = QHash<QString, qsizetype>;
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        // Smaller sections, the most of any task file, are searched in
        // order: an index for each would cost more than it saves.
        static constexpr size_t kIndexedFrom = 16;

        QString name;
        std::vector<Entry> entries;
        TNameIndex keyIndex; // empty while the section is small

        // The position of `key` in `entries`, or -1.
        qsizetype position(const QString &key) const;
        const Entry *find(const QString &key) const;
        // Appends `key`, which the section must not have yet.
        Entry &append(const QString &key);
        // The entry of `key`, appended when missing.
        Entry &entryForWrite(const QString &key);
        void erase(const QString &key);
        void reindex();
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    Section &sectionForWrite(const QString &name);
    const Entry *findEntry(const QString &section, const QString &key) const;

    std::vector<Section> m_sections;
    TNameIndex m_sectionIndex;
};

} // namespace relayon
