/*
 * Decides what a name in a template stands for once a release is known. ApplySetting() changes the
 * settings that ReleaseValue() later uses to format the date and the size, so a setting affects
 * the lookups made after it. A name that neither knows comes back as false or nullopt, and the
 * caller keeps the template's own value.
 */
#include "html/ReleaseVariables.h"

#include "base/FileUtils.h"
#include "tasks/VersionNaming.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace relayon::html {
namespace {

// The separator the user's short date format puts between its fields.
QString dateSeparator(const QLocale &locale)
{
    // A format such as "dd.MM.yyyy" gives ".". Apostrophes are skipped because they only enclose
    // literal text in the format.
    for (QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return QString(c);
    return u"/"_s;
}

QString fileNameOrEmpty(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

bool sameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool ApplySetting(TTemplateSettings &settings, const QString &name, const QString &value)
{
    if (sameText(name, u"date-format")) {
        QString field = value;
        const qint64 selector = ReadNextNumber(field, u' ', 0);
        // Any number but 1 and 2 selects 0, the "yyyy-MM-dd" form.
        settings.dateFormat = selector == 1 || selector == 2 ? int(selector) : 0;
        return true;
    }
    if (sameText(name, u"decimal-sep")) {
        // The first character counts. An empty value keeps the separator chosen before, yet the
        // name is still consumed as a setting.
        if (!value.isEmpty())
            settings.decimalSeparator = value.front();
        return true;
    }
    return false;
}

std::optional<QString> ReleaseValue(const QString &name, const THtmlRelease &release,
                                    const TTemplateSettings &settings, const TTemplateContext &context)
{
    // The name is split at its first dash: with the prefix "app", "App-Vers" gives the key "Vers"
    // and matches.
    const qsizetype dash = name.indexOf(u'-');
    if (dash < 0 || !sameText(QStringView(name).left(dash), release.prefix))
        return std::nullopt;
    const QStringView key = QStringView(name).sliced(dash + 1);
    if (sameText(key, u"vers"))
        return release.versionText;
    if (sameText(key, u"date"))
        return FormatTemplateDate(context.today(), settings.dateFormat, context.locale);
    if (sameText(key, u"setup"))
        return QFileInfo(release.setupFile).fileName();
    // The size may come from contentFile, while the file name shown for "setup" is taken from
    // setupFile in either case.
    if (sameText(key, u"size"))
        return SizeToStr(GetFileSize64(release.contentFile.isEmpty() ? release.setupFile : release.contentFile), true, settings.decimalSeparator);
    if (sameText(key, u"md5"))
        return release.md5;
    if (sameText(key, u"sha256"))
        return release.sha256;
    // Empty without a list, so a page can leave out its link.
    if (sameText(key, u"sha256sums"))
        return fileNameOrEmpty(release.sha256List);
    if (sameText(key, u"md5sums"))
        return fileNameOrEmpty(release.md5List);
    // The right prefix with an unknown key is treated like a variable of the template's own.
    return std::nullopt;
}

QString FormatTemplateDate(QDate date, int dateFormat, const QLocale &locale)
{
    switch (dateFormat) {
    case 1:
        return date.toString(u"d.M.yyyy");
    case 2: {
        const QString separator = dateSeparator(locale);
        // The fields are formatted one by one so that the separator is inserted as it is and not
        // read as part of a format. With ".", 5 March 2024 becomes "03.05.2024"; case 1 would give
        // "5.3.2024".
        return date.toString(u"MM") + separator + date.toString(u"dd") + separator + date.toString(u"yyyy");
    }
    default:
        return date.toString(u"yyyy-MM-dd");
    }
}

} // namespace relayon::html
