#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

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

} // namespace relayon::platform
