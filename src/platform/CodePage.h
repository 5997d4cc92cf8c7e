#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon::platform {

// The system's 8-bit code page is the locale's character set. The plain "C"
// locale reports ASCII, which would turn every accented letter of an older
// task file into garbage, so it is read as UTF-8 like the rest of the system.
QByteArray systemCodeSet();
bool systemCodeSetIsUtf8();

// Bytes that do not decode become U+FFFD; characters the code page lacks
// become '?', as the Windows conversion functions do.
QString decodeSystem(QByteArrayView bytes);
QByteArray encodeSystem(QStringView text);

// The same for a character set named as iconv names it ("UTF-8",
// "ISO-8859-1", ...). The strict encoding gives nothing when a character
// has no encoding there: a name must never reach a server with a '?' in it.
bool isUtf8CodeSet(QByteArrayView codeSet);
QString decodeWith(QByteArrayView bytes, const QByteArray &codeSet);
std::optional<QByteArray> encodeStrict(QStringView text, const QByteArray &codeSet);

} // namespace relayon::platform
