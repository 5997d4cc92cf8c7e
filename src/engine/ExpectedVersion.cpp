#include "engine/ExpectedVersion.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/VersionNaming.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr int kMaxLevels = 4;

// The fields of "4.7.3" or "v4.7.3"; none for anything else.
QList<qint64> expectedFields(const QString &expected)
{
    static const QRegularExpression shape(u"^[vV]?([0-9]{1,9}(\\.[0-9]{1,9})*)$"_s);
    const QRegularExpressionMatch match = shape.match(expected);
    QList<qint64> fields;
    if (!match.hasMatch())
        return fields;
    for (const QString &field : match.captured(1).split(u'.'))
        fields << field.toLongLong();
    return fields;
}

QList<qint64> versionFieldsAt(const QString &version, int levels)
{
    QList<qint64> fields;
    for (const QString &field : MakeVersionText(version, levels).split(u'.'))
        fields << field.toLongLong();
    return fields;
}

} // namespace

QString ExpectedVersionMismatch(const QString &expected, const QString &version, int versionLevel)
{
    const QList<qint64> wanted = expectedFields(expected);
    if (wanted.isEmpty())
        return SafeFormat(tx("The expected version \"%s\" is not a version (digits and dots, e.g. 4.7.3 or v4.7.3); "
                             "nothing was published."),
                          {expected});
    const int levels = std::clamp(versionLevel, 1, kMaxLevels);
    if (wanted == versionFieldsAt(version, levels))
        return {};
    return SafeFormat(tx("The exe file has version %s (%d fields, as the task names its release), not the expected "
                         "version %s; nothing was published."),
                      {MakeVersionText(version, levels), levels, expected});
}

} // namespace relayon
