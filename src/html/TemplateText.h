#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace relayon::html {

// How a template's bytes are text; the page and the rewritten template keep it.
enum class TTextEncoding {
    SystemCodePage, // no byte-order mark
    Utf8,
    Utf16LE,
    Utf16BE,
};

struct TTemplateText {
    TTextEncoding encoding = TTextEncoding::SystemCodePage;
    QStringList lines;
};

// Detects the encoding by its byte-order mark and splits the text at CR LF,
// LF or CR; a break at the very end starts no further line. Empty when the
// bytes would not come back unchanged from a decode and encode (a file in
// another code page, broken sequences): rewriting such a template would
// corrupt it.
std::optional<TTemplateText> DecodeTemplateText(const QByteArray &bytes);

// The lines in `encoding`, with its byte-order mark, each ended by CR LF.
QByteArray EncodeTemplateText(const QStringList &lines, TTextEncoding encoding);

} // namespace relayon::html
