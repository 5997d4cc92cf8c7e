#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace relayon::crypt {

// Stored passwords of task files. The password, padded to a fixed block with
// random filler, is encrypted in the WinZip AES scheme with a passphrase
// derived from a key text and a mask, and written as Ascii85 text.

// Enciphers with the key text and mask in force (see CipherSettings).
QString EncipherPassword(QByteArrayView password, int capacity = 64);
// Any text that does not decipher gives an empty password; never fails loudly.
QByteArray DecipherPassword(QStringView stored);

} // namespace relayon::crypt
