#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace relayon {

// Reading and writing the files the text viewer shows.

// All bytes of a file opened for reading only; empty when it cannot be
// opened or read, or when it holds 2 GiB or more, with `error` saying why.
std::optional<QByteArray> ReadTextFileBytes(const QString &path, QString *error = nullptr);

struct TDecodedText {
    QString text; // LF line ends, without NUL characters
    int codePage = 0; // the code page used in the end
    bool codePageRejected = false; // the requested one could not decode
};

// Decodes a file's bytes. Code page 0 looks for a UTF-8 or UTF-16 byte
// order mark and otherwise reads the system's code set; another number
// decodes with that code page and falls back to the system's code set when
// it cannot. NUL characters are dropped after decoding, so UTF-16 text
// survives while stray NUL bytes of 8-bit text disappear.
TDecodedText DecodeTextBytes(const QByteArray &bytes, int codePage);

enum class TTextEncoding { Utf8WithBom, SystemCodeSet };

// Writes the text with CR LF line ends, through a temporary file so that a
// failed write keeps the old file. False with `error` set on failure.
bool SaveTextFile(const QString &path, const QString &text, TTextEncoding encoding,
                  QString *error = nullptr);

} // namespace relayon
