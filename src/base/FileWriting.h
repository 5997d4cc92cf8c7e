#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace relayon {

// Creates or replaces a text file holding one line and CR LF, in the
// system's code page, written to a temporary file and renamed into place.
// Throws EInOutError when the file cannot be written.
void WriteOneLineFile(const QString &fileName, const QString &text);

// Writes `lines`, each ended by CR LF, in the same way.
void WriteTextFile(const QString &fileName, const QStringList &lines);

// Writes `bytes` as they are, in the same way. Where no new file can be
// made beside an existing one, the existing file is written in place.
void WriteFileBytes(const QString &fileName, const QByteArray &bytes);

} // namespace relayon
