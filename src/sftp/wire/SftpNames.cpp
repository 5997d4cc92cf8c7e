#include "sftp/wire/SftpNames.h"

namespace relayon::sftp {

bool IsSendablePath(const QString &path)
{
    return !path.contains(QChar(0));
}

bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Other_Control covers NUL, the C0 and C1 controls and DEL.
        if (c == u'/' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool IsDotName(const QString &name)
{
    return name == u"." || name == u"..";
}

} // namespace relayon::sftp
