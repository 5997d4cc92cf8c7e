#include "platform/Translate.h"

namespace relayon {

QString tx(const char *msgid)
{
    return QString::fromUtf8(msgid);
}

QString txd(const char *msgid)
{
    return QString::fromUtf8(msgid);
}

} // namespace relayon
