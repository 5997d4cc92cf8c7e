#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon {

// Code pages are known by their Windows numbers, which task files and
// settings store; iconv does the work under its own names.
struct TCodePageEntry {
    QString text; // "description - (number)"
    int codePage = 0;
};

inline constexpr int CP_UTF8 = 65001;
inline constexpr int CP_UTF16LE = 1200;
inline constexpr int CP_UTF16BE = 1201;

// The common code pages this system's iconv can convert, sorted by text;
// empty when iconv knows none of them.
std::optional<QList<TCodePageEntry>> CodePageList();

// "%s - (%u)" of a description and a number.
QString CodePageEntryText(const QString &description, int codePage);

// The iconv name of a code page number, empty for an unknown number.
QByteArray CodePageIconvName(int codePage);

// The number of the system's 8-bit code set (the locale's character set);
// UTF-8 when the locale names none of the listed ones.
int AnsiCodePage();

// Decodes with a code page, skipping its byte order mark. Bytes that do not
// decode become U+FFFD. Empty when the code page is unknown or iconv cannot
// convert from it.
std::optional<QString> DecodeCodePage(QByteArrayView bytes, int codePage);

} // namespace relayon
