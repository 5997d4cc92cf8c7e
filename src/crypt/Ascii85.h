#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon::crypt {

// Ascii85 as btoa and PostScript write it, without the "<~" "~>" delimiters
// and without line breaks. A full group of four zero bytes is "z"; a final
// group of n bytes is written as n + 1 characters.
QString Ascii85Encode(QByteArrayView bytes);

// Empty for a character outside "!".."u" other than "z", a "z" inside a
// group, a group worth more than 32 bits or a final group of one character.
std::optional<QByteArray> Ascii85Decode(QStringView text);

} // namespace relayon::crypt
