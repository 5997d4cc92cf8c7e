#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

namespace relayon {

class TIniFile;

// Recently used texts, newest first, as shown in the drop-down lists of the
// dialogs and kept in a section of the settings file under the keys
// "History0", "History1", ...

inline constexpr int kHistoryMaxEntries = 50;
QString DefaultHistoryPrefix(); // "History"

// An empty text changes nothing. A text already in the list moves to the
// top and takes the new spelling; a new one goes to the top, and a full
// list loses its last entry first. Local paths compare with
// `Qt::CaseSensitive`, every other kind of text without regard to case.
void AddToHistory(QStringList &list, const QString &text, int maxCount = kHistoryMaxEntries,
                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);
// As above with the drop-down line count as maximum; then the top entry is
// selected.
void AddToHistory(QComboBox &combo, const QString &text,
                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);

QStringList ComboItems(const QComboBox &combo);
void SetComboItems(QComboBox &combo, const QStringList &items);

// Reads the keys prefix+0 to prefix+(maxCount - 1) of `section`, skipping
// empty values, into a cleared list. A missing section leaves the list as it
// is and gives false. With `quote` every "#" read becomes a double quote:
// a value in double quotes would lose them in the settings file.
bool LoadHistory(const TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, QStringList &list);
bool LoadHistory(const TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, QComboBox &combo);

// Writes at most `maxCount` entries as prefix+index; with `quote` every
// double quote is written as "#". With `erase` the section is removed first,
// so entries of a longer earlier list do not survive.
void SaveHistory(TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, const QStringList &list, bool erase);
void SaveHistory(TIniFile &ini, const QString &section, const QString &prefix, bool quote,
                 int maxCount, const QComboBox &combo, bool erase);

// The same on a settings file by name. Loading a file that cannot be read
// gives false; saving reads the file (a missing one counts as empty),
// changes the section and writes the file at once. A file that exists but
// cannot be read is not overwritten: false with `error` set.
bool LoadHistory(const QString &iniName, const QString &section, const QString &prefix,
                 bool quote, int maxCount, QStringList &list);
bool SaveHistory(const QString &iniName, const QString &section, const QString &prefix,
                 bool quote, int maxCount, const QStringList &list, bool erase,
                 QString *error = nullptr);

} // namespace relayon
