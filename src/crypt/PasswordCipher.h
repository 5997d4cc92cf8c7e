// crypt/: the cipher of stored passwords (with its settings and the Ascii85
// text) and the digests of released files. May use platform/ and base/.

#pragma once

#include "crypt/CipherSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace relayon::crypt {

// Stored passwords of task files. The password, padded to a fixed block with
// random filler, is encrypted in the WinZip AES scheme with a passphrase
// derived from a key text and a mask, and written as Ascii85 text.

// Enciphers with the key text and mask in force (see CipherSettings).
// Empty when the random source or the cipher fails: nothing safe can be
// written then, and a caller that stores the text must not go on.
std::optional<QString> TryEncipherPassword(QByteArrayView password, int capacity = 64);
// The same, giving an empty text (and a warning) on such a failure.
QString EncipherPassword(QByteArrayView password, int capacity = 64);
// Any text that does not decipher gives an empty password; never fails loudly.
QByteArray DecipherPassword(QStringView stored);

// The same with a given passphrase, so other key texts can be served. An
// empty passphrase only encodes the plain block. Enciphering is empty only
// when the random source or the cipher library fails; an empty password
// gives an empty text.
std::optional<QString> EncipherWithPassphrase(QByteArrayView password, QByteArrayView passphrase,
                                              int capacity = 64);
QByteArray DecipherWithPassphrase(QStringView stored, QByteArrayView passphrase);

// The largest capacity the two-byte length prefix can describe; a larger
// one is lowered to it, a capacity below 1 raised to 1.
constexpr int kMaxPasswordCapacity = 0x1FFF;

// Length prefix, the first `capacity` bytes of the password and filler drawn
// uniformly from the characters "!" (33) to "`" (96) up to `capacity` - 1
// bytes of text. The prefix is one byte, length + 33, below a length of 223,
// else two bytes, the length's high and low byte. Empty only when the random
// source fails.
std::optional<QByteArray> MakePlainBlock(QByteArrayView password, int capacity = 64);
// The password of a plain block; empty when the prefix is missing or claims
// more bytes than the block holds.
std::optional<QByteArray> ReadPlainBlock(QByteArrayView block);

} // namespace relayon::crypt
