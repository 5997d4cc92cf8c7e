#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace relayon::platform {

// The numbers of the fixed part (VS_FIXEDFILEINFO) of a version block, most
// significant field first: 4.7.3.12 is {4, 7, 3, 12}.
struct TFixedFileInfo {
    std::array<quint16, 4> FileVersion{};
    std::array<quint16, 4> ProductVersion{};
};

// One "\VarFileInfo\Translation" entry.
struct TVersionTranslation {
    quint16 Language = 0;
    quint16 CodePage = 0;

    // The name of its string table: language and code page in four upper-case
    // hexadecimal digits each, e.g. "040904B0".
    QString tableKey() const;
};

struct TVersionString {
    QString Name;
    QString Value;
};

struct TStringTable {
    QString Key;
    std::vector<TVersionString> Strings;
};

// A parsed VS_VERSIONINFO block.
struct TVersionBlock {
    std::optional<TFixedFileInfo> Fixed;
    std::vector<TVersionTranslation> Translations;
    std::vector<TStringTable> StringTables;

    // "\StringFileInfo\<tableKey>\<name>". Keys and names compare without
    // regard to case, as the Windows version API compares them.
    std::optional<QString> findString(const QString &tableKey, const QString &name) const;
};

// Nothing when the block is damaged: a node whose length leaves its parent or
// the block, a key without its terminating NUL, or a root that is not
// "VS_VERSION_INFO". A string value ends at its NUL or at the end of its node,
// whichever comes first.
std::optional<TVersionBlock> ParseVersionBlock(QByteArrayView block);

} // namespace relayon::platform
