#pragma once

#include "html/HtmlRelease.h"

#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace relayon::html {

// What the settings lines above an assignment have chosen.
struct TTemplateSettings {
    int dateFormat = 0; // 1: "d.m.yyyy", 2: "mm/dd/yyyy", others: "yyyy-mm-dd"
    QChar decimalSeparator = u'.';
};

// Where the values that depend on the moment and the user's region come from.
struct TTemplateContext {
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    QLocale locale = QLocale::system(); // its date separator for "mm/dd/yyyy"
};

// Applies "date-format" and "decimal-sep" (names without regard to case);
// false for any other name, which is then a variable.
bool ApplySetting(TTemplateSettings &settings, const QString &name, const QString &value);

// The release's value for "<prefix>-<key>", prefix and key compared without
// regard to case; nothing for a variable of the template's own. The size is
// read from the disk now, and the date is today's. "sha256sums" and
// "md5sums" name the checksum lists (empty when the run wrote none).
std::optional<QString> ReleaseValue(const QString &name, const THtmlRelease &release,
                                    const TTemplateSettings &settings, const TTemplateContext &context);

QString FormatTemplateDate(QDate date, int dateFormat, const QLocale &locale);

} // namespace relayon::html
