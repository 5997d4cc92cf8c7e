/*
 * Finds named strings in the version resource of a PE file: the raw block is read from disk,
 * parsed, then searched in a single string table. Both public functions take this path through the
 * same helpers and empty their output first, so a failed call leaves no old values behind.
 */
#include "platform/VersionInfo.h"

#include "platform/PeFile.h"
#include "platform/VersionBlock.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::platform {
namespace {

std::optional<TVersionBlock> readBlock(const QString &fileName)
{
    // A file without a readable resource and a damaged block both end as an empty optional;
    // callers cannot tell them apart.
    const std::optional<QByteArray> bytes = ReadPeVersionBlock(fileName);
    return bytes ? ParseVersionBlock(*bytes) : std::nullopt;
}

// The value of `name` in the table of the first translation; empty when
// there is no translation, no such table or no such string.
QString firstTranslationString(const TVersionBlock &block, const QString &name)
{
    if (block.Translations.empty())
        return {};
    // A first entry with language 0x0409 and code page 0x04B0 is looked up as "040904B0". Tables
    // of later translations are not tried when the name is missing there.
    return block.findString(block.Translations.front().tableKey(), name).value_or(QString());
}

} // namespace

bool ReadVersionInfo(const QString &fileName, TFileVersionInfo &info)
{
    info = {};
    const std::optional<TVersionBlock> block = readBlock(fileName);
    if (!block)
        return false;
    info.Company = firstTranslationString(*block, u"CompanyName"_s);
    info.Description = firstTranslationString(*block, u"FileDescription"_s);
    info.Version = firstTranslationString(*block, u"FileVersion"_s);
    info.InternalName = firstTranslationString(*block, u"InternalName"_s);
    info.Copyright = firstTranslationString(*block, u"LegalCopyright"_s);
    info.Comments = firstTranslationString(*block, u"Comments"_s);
    return true;
}

bool ReadFileVersion(const QString &fileName, QString &version)
{
    version.clear();
    const std::optional<TVersionBlock> block = readBlock(fileName);
    if (!block)
        return false;
    version = firstTranslationString(*block, u"FileVersion"_s);
    return true;
}

} // namespace relayon::platform
