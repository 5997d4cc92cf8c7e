#pragma once

#include <QString>

namespace relayon {

// Every text a user sees is an English message key looked up in the
// catalogue of the chosen language at run time. `tx` uses the program's own
// domain ("relayon"), `txd` the domain of the reusable dialogs ("dialogs").
// The keys stay plain string literals so that xgettext finds them
// (--keyword=tx --keyword=txd). `txn` and `txdn` only mark a literal for
// extraction where the text is looked up later (tables of texts).
QString tx(const char *msgid);
QString txd(const char *msgid);
constexpr const char *txn(const char *msgid) { return msgid; }
constexpr const char *txdn(const char *msgid) { return msgid; }

// Makes `language` (a two-letter code) the language of every later lookup,
// with the catalogues in `catalogDir` (<dir>/<lang>/LC_MESSAGES/<domain>.mo).
// English, an empty code or a language without a catalogue leave the
// English texts.
void ActivateLanguage(const QString &language, const QString &catalogDir);
QString ActiveLanguage();

// Where the catalogues of a program in `programDir` are: first
// `programDir`/../share/locale, so a copy installed under any prefix or
// unpacked from the package finds its own; then `compiledInDir`, the locale
// folder of the configured prefix; last "locale" beside the program, where
// the build tree has them. A folder counts only if it holds our catalogue.
QString FindCatalogDir(const QString &programDir, const QString &compiledInDir);
// FindCatalogDir for the running executable and the configured prefix.
QString DefaultCatalogDir();

} // namespace relayon
