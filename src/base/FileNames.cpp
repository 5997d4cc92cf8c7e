#include "base/FileNames.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Position of the extension's dot, or -1.
qsizetype extensionDot(const QString &name)
{
    // In "v1.2/setup" the dot at 2 lies before the slash at 4, so the result is -1.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > name.lastIndexOf(u'/') ? dot : -1;
}

QString withoutLeadingDot(const QString &ext)
{
    return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

} // namespace

QString GetExt(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString RemoveExt(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString NewExt(const QString &name, const QString &ext)
{
    if (name.isEmpty())
        return {};
    const QString bare = withoutLeadingDot(ext);
    if (bare.isEmpty())
        return RemoveExt(name);
    return RemoveExt(name) + u'.' + bare;
}

QString AddExt(const QString &name, const QString &ext, AddExtMode mode)
{
    if (name.isEmpty() || ext.isEmpty())
        return name;
    switch (mode) {
    case AddExtMode::KeepIfPresent:
        // GetExt is empty both without a dot and after a final one; without the dot test, "setup"
        // would seem to have the extension ".".
        if (extensionDot(name) >= 0
            && GetExt(name).compare(withoutLeadingDot(ext), Qt::CaseInsensitive) == 0)
            return name;
        break;
    case AddExtMode::Replace:
        return NewExt(name, ext);
    case AddExtMode::Append:
        break;
    }
    // "setup." with "exe" gives "setup.exe", not two dots.
    QString base = name;
    if (base.endsWith(u'.'))
        base.chop(1);
    if (ext.startsWith(u'.'))
        return base + ext;
    return base + u'.' + ext;
}

QString InsertNameSuffix(const QString &name, const QString &suffix)
{
    const qsizetype dot = extensionDot(name);
    if (dot < 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\')
           && !name.contains(QChar(u'\0'));
}

} // namespace relayon
