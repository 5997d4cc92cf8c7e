#pragma once

#include "tasks/IniFile.h"

#include <QString>
#include <QStringList>

namespace relayon {

// Recently used task files, newest first.
class TTaskHistory {
public:
    static constexpr int kMaxEntries = 50;

    // Puts `path` at the top; an entry already there moves up and takes the
    // new text. A full list drops its oldest entry.
    void add(const QString &path);
    // Appends as read from the settings file, without checks.
    void appendLoaded(const QString &path);
    void removeAll(const QString &text);
    const QStringList &entries() const { return m_entries; }
    QString first() const { return m_entries.value(0); }

private:
    QStringList m_entries;
};

// Section [Config] of the settings file.
struct TConfig {
    QString lastTask;
    QString lastDir;
    QString lastExe;
    QString lastSetup;
    QString lastTarget;
    QString lastTemplate;
    TTaskHistory history;

    static TConfig read(const TIniFile &settings, const QString &userPath);
    void write(TIniFile &settings) const;
};

// The close handler rewrites the settings file from scratch with [Config];
// the windows add their own sections afterwards. Sections that hold the
// user's own settings rather than window state ([Cipher]) are carried over.
bool RewriteSettingsFile(const QString &iniName, const TConfig &config, QString *error = nullptr);

// Reads the settings file; a missing or unreadable file gives an empty image.
TIniFile ReadSettingsFile(const QString &iniName);

// Keeps a language for later starts: LangID of [Language] in the language
// configuration file, whose other entries stay.
bool SaveLanguageChoice(const QString &configFile, const QString &language, QString *error = nullptr);

// Two-digit history keys: Task00, Task01, ...
QString HistoryKey(int index);

} // namespace relayon
