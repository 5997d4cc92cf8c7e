/*
 * Moves the program's remembered state between TConfig and the INI settings file. TConfig::read
 * and TConfig::write mirror each other key by key, with the task history stored as a count and
 * numbered entries. RewriteSettingsFile builds a new file around that section, while
 * SaveLanguageChoice changes one value in an existing file.
 */
#include "app/Config.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

const QString kConfig = u"Config"_s;
const QString kCipher = u"Cipher"_s;

} // namespace

void TTaskHistory::add(const QString &path)
{
    // Taking out an existing entry already makes room, so the oldest one is dropped only when a
    // new path meets a full list.
    const qsizetype at = m_entries.indexOf(path);
    if (at >= 0)
        m_entries.removeAt(at);
    else if (m_entries.size() >= kMaxEntries)
        m_entries.removeLast();
    m_entries.prepend(path);
}

void TTaskHistory::appendLoaded(const QString &path)
{
    // Entries are stored newest first, so appending them in file order restores the order that
    // add() keeps.
    m_entries.append(path);
}

void TTaskHistory::removeAll(const QString &text)
{
    m_entries.removeAll(text);
}

QString HistoryKey(int index)
{
    // Pads to at least two digits: 7 gives "Task07", 100 gives "Task100".
    return u"Task%1"_s.arg(index, 2, 10, QLatin1Char('0'));
}

TConfig TConfig::read(const TIniFile &settings, const QString &userPath)
{
    TConfig c;
    c.lastTask = settings.readString(kConfig, u"LastTask"_s);
    // Must be read before the next two, which fall back to it when their own keys are missing.
    c.lastDir = settings.readString(kConfig, u"LastDir"_s, userPath);
    c.lastExe = settings.readString(kConfig, u"LastExe"_s, c.lastDir);
    c.lastSetup = settings.readString(kConfig, u"LastSetup"_s, c.lastDir);
    c.lastTarget = settings.readString(kConfig, u"LastTarget"_s);
    c.lastTemplate = settings.readString(kConfig, u"LastTemplate"_s);
    const qint32 count = settings.readInteger(kConfig, u"TaskCount"_s, 0);
    for (qint32 i = 0; i < count; ++i) {
        const QString entry = settings.readString(kConfig, HistoryKey(i));
        // Blank entries are skipped and the gap closes; the next write numbers the rest from 0
        // again.
        if (!entry.isEmpty())
            c.history.appendLoaded(entry);
    }
    return c;
}

void TConfig::write(TIniFile &settings) const
{
    // Without this, a history that shrank from five entries to three would leave Task03 and Task04
    // behind.
    settings.eraseSection(kConfig);
    settings.writeString(kConfig, u"LastTask"_s, lastTask);
    settings.writeString(kConfig, u"LastDir"_s, lastDir);
    settings.writeString(kConfig, u"LastExe"_s, lastExe);
    settings.writeString(kConfig, u"LastSetup"_s, lastSetup);
    settings.writeString(kConfig, u"LastTarget"_s, lastTarget);
    settings.writeString(kConfig, u"LastTemplate"_s, lastTemplate);
    const QStringList &entries = history.entries();
    settings.writeInteger(kConfig, u"TaskCount"_s, qint32(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        settings.writeString(kConfig, HistoryKey(i), entries[i]);
}

TIniFile ReadSettingsFile(const QString &iniName)
{
    return TIniFile::load(iniName).value_or(TIniFile());
}

bool RewriteSettingsFile(const QString &iniName, const TConfig &config, QString *error)
{
    // The old image has to be read before save() replaces the file, as the cipher keys are copied
    // from it.
    const TIniFile old = ReadSettingsFile(iniName);
    TIniFile fresh;
    fresh.addSection(u"Unicode"_s);
    config.write(fresh);
    for (const QString &key : old.keyNames(kCipher))
        fresh.writeString(kCipher, key, old.readString(kCipher, key));
    return fresh.save(iniName, error);
}

bool SaveLanguageChoice(const QString &configFile, const QString &language, QString *error)
{
    TIniFile ini = ReadSettingsFile(configFile);
    // An unchanged choice is a success without any write, so a file that cannot be written causes
    // no error then.
    if (ini.readString(u"Language"_s, u"LangID"_s) == language)
        return true;
    ini.writeString(u"Language"_s, u"LangID"_s, language);
    return ini.save(configFile, error);
}

} // namespace relayon
