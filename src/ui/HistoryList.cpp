/*
 * Keeps lists of recently used texts, newest first, and moves them between string lists, combo
 * boxes and numbered keys of an ini section. The combo box overloads convert to a string list and
 * leave the work to the list versions. The overloads taking a file name wrap those for an ini
 * object with reading and writing the file.
 */
#include "ui/HistoryList.h"

#include "tasks/IniFile.h"

#include <QComboBox>
#include <QFileInfo>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString historyKey(const QString &prefix, int index)
{
    return prefix + QString::number(index);
}

} // namespace

QString DefaultHistoryPrefix()
{
    return u"History"_s;
}

// With a maximum of 3, adding "d" to a, b, c gives d, a, b; adding "B" without regard to case
// gives B, a, c. Entries are dropped from the end only for a new text, and a maximum below 1
// counts as 1.
void AddToHistory(QStringList &list, const QString &text, int maxCount, Qt::CaseSensitivity cs)
{
    if (text.isEmpty())
        return;
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const QString &entry) {
        return entry.compare(text, cs) == 0;
    });
    if (found != list.cend())
        list.erase(found);
    else
        while (!list.isEmpty() && list.size() >= std::max(maxCount, 1))
            list.removeLast();
    list.prepend(text);
}

QStringList ComboItems(const QComboBox &combo)
{
    QStringList items;
    items.reserve(combo.count());
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

void SetComboItems(QComboBox &combo, const QStringList &items)
{
    // Clearing an editable combo box empties its text as well; the text is
    // the caller's, so it survives the new items.
    const QString text = combo.currentText();
    combo.clear();
    combo.addItems(items);
    // Adding items to an empty combo box selects the first one and changes the edit text, so the
    // saved text has to be put back last.
    if (combo.isEditable())
        combo.setEditText(text);
}

void AddToHistory(QComboBox &combo, const QString &text, Qt::CaseSensitivity cs)
{
    if (text.isEmpty())
        return;
    QStringList items = ComboItems(combo);
    AddToHistory(items, text, combo.maxVisibleItems(), cs);
    combo.clear();
    combo.addItems(items);
    combo.setCurrentIndex(0);
}

bool LoadHistory(const TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, QStringList &list)
{
    if (!ini.sectionExists(section))
        return false;
    list.clear();
    // An empty or missing key does not end the loop: with only keys 0 and 2 filled, the list gets
    // two adjacent entries, which a later save numbers 0 and 1.
    for (int i = 0; i < maxCount; ++i) {
        QString value = ini.readString(section, historyKey(prefix, i));
        if (value.isEmpty())
            continue;
        if (quote)
            value.replace(u'#', u'"');
        list << value;
    }
    return true;
}

bool LoadHistory(const TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, QComboBox &combo)
{
    // Reading into a separate list leaves the combo box untouched when the section is missing.
    QStringList items;
    if (!LoadHistory(ini, section, prefix, quote, maxCount, items))
        return false;
    SetComboItems(combo, items);
    return true;
}

void SaveHistory(TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, const QStringList &list, bool erase)
{
    // Without erasing, saving two entries over five rewrites indexes 0 and 1 and leaves 2 to 4 in
    // place, to be read again by the next load.
    if (erase)
        ini.eraseSection(section);
    const int count = std::min(maxCount, int(list.size()));
    for (int i = 0; i < count; ++i) {
        QString value = list[i];
        if (quote)
            value.replace(u'"', u'#');
        ini.writeString(section, historyKey(prefix, i), value);
    }
}

void SaveHistory(TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, const QComboBox &combo, bool erase)
{
    SaveHistory(ini, section, prefix, quote, maxCount, ComboItems(combo), erase);
}

bool LoadHistory(const QString &iniName, const QString &section, const QString &prefix,
                 bool quote, int maxCount, QStringList &list)
{
    // False can mean either a file that did not load or a missing section; `list` is unchanged in
    // both cases.
    const std::optional<TIniFile> ini = TIniFile::load(iniName);
    return ini && LoadHistory(*ini, section, prefix, quote, maxCount, list);
}

bool SaveHistory(const QString &iniName, const QString &section, const QString &prefix,
                 bool quote, int maxCount, const QStringList &list, bool erase, QString *error)
{
    // A file that exists but cannot be read is left alone: writing an empty
    // image over it would lose every other section.
    TIniFile ini;
    if (QFileInfo::exists(iniName)) {
        std::optional<TIniFile> read = TIniFile::load(iniName, error);
        if (!read)
            return false;
        ini = std::move(*read);
    }
    // Changes just this section of the image read above; the save then writes the whole image,
    // including the sections read from the file.
    SaveHistory(ini, section, prefix, quote, maxCount, list, erase);
    return ini.save(iniName, error);
}

} // namespace relayon
