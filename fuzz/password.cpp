// Stored passwords come from task files: the decipher (Ascii85, AES, the
// length-prefixed block) must take any text and give a password or nothing.

#include "FuzzInput.h"

#include "crypt/Ascii85.h"
#include "crypt/PasswordCipher.h"

using namespace relayon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);

    crypt::DecipherPassword(text);
    // Without a passphrase the block is only encoded: the length prefix is
    // then straight from the input.
    crypt::DecipherWithPassphrase(text, {});
    crypt::ReadPlainBlock(bytes);

    // Whatever decodes encodes back to text that decodes to the same bytes.
    if (const std::optional<QByteArray> decoded = crypt::Ascii85Decode(text))
        fuzz::require(crypt::Ascii85Decode(crypt::Ascii85Encode(*decoded)) == decoded);
    return 0;
}
