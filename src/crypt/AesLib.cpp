/*
 * Both functions ignore their arguments and return an empty result.
 */
#include "crypt/AesLib.h"

namespace relayon::crypt {

QString EncipherPassword(QByteArrayView, int)
{
    return {};
}

QByteArray DecipherPassword(QStringView)
{
    return {};
}

} // namespace relayon::crypt
