#include "testsupport/ToolDigest.h"

#include <QProcess>
#include <QStringList>

namespace relayon::test {

QString ToolDigest(const QString &tool, const QString &file)
{
    QProcess p;
    p.start(tool, {file});
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput()).section(u' ', 0, 0);
}

} // namespace relayon::test
